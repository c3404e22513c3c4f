#pragma once

// The handover to a newly installed edition of the app, reached over the host
// channel "app.orlind/handover". Only phone hosts answer it; here both calls
// fail softly and the caller logs that.

#include <QString>
#include <QVariant>
#include <expected>

#include "shell/state/provider.h"

namespace orlind::app {

class PluginRegistry;

inline constexpr const char* kHandoverChannel = "app.orlind/handover";

struct HandoverSourceState {
  QString state = QStringLiteral("none");
  bool newInstalled = false;
  qint64 newInstalledAt = 0;  // ms since the epoch
  bool operator==(const HandoverSourceState&) const = default;
};

// The state from the host's answer; anything but a map counts as empty, and
// fields of another type as absent.
HandoverSourceState handoverSourceStateFrom(const QVariant& answer);

class HandoverPlatform : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::expected<HandoverSourceState, QString> sourceState() = 0;
  virtual std::expected<bool, QString> launchNew() = 0;
};

class MethodChannelHandoverPlatform final : public HandoverPlatform {
  Q_OBJECT
 public:
  explicit MethodChannelHandoverPlatform(PluginRegistry& registry, QObject* parent = nullptr)
      : HandoverPlatform(parent), _registry(registry) {}
  std::expected<HandoverSourceState, QString> sourceState() override;
  std::expected<bool, QString> launchNew() override;

 private:
  PluginRegistry& _registry;
};

extern const Provider<HandoverPlatform> handoverPlatformProvider;

}  // namespace orlind::app
