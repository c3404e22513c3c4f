#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace orlind::app {

// What a platform call answers: a value, or an error text. Callers treat an
// error as a soft failure (log it, go on).
struct PluginResult {
  bool ok = false;
  QVariant value;
  QString error;

  static PluginResult success(QVariant v = {}) { return {true, std::move(v), {}}; }
  static PluginResult failure(QString e) { return {false, {}, std::move(e)}; }
};

// One platform facility (audio playback, pasteboard, keychain...) reached by
// the App through named method calls.
class PlatformPlugin {
 public:
  virtual ~PlatformPlugin() = default;
  virtual QString registrationName() const = 0;
  virtual QString facility() const = 0;
  virtual bool isAvailable() const = 0;
  virtual PluginResult call(const QString& method, const QVariantMap& args) = 0;
};

// A facility this build has no counterpart for. Every call fails softly with
// "not available", as the host channels of other platforms do here.
class UnavailablePlugin final : public PlatformPlugin {
 public:
  UnavailablePlugin(QString name, QString facility)
      : _name(std::move(name)), _facility(std::move(facility)) {}
  QString registrationName() const override { return _name; }
  QString facility() const override { return _facility; }
  bool isAvailable() const override { return false; }
  PluginResult call(const QString&, const QVariantMap&) override {
    return PluginResult::failure("not available");
  }

 private:
  QString _name;
  QString _facility;
};

// The one list of registered plug-ins, in registration order.
class PluginRegistry {
 public:
  // Registers `plugin` under its own name; a second plug-in of the same name
  // replaces the first (later issues swap real implementations in).
  void registerPlugin(std::shared_ptr<PlatformPlugin> plugin);
  PlatformPlugin* plugin(const QString& name) const;
  const std::vector<std::shared_ptr<PlatformPlugin>>& plugins() const { return _plugins; }

  // Calls a facility by name; an unknown name fails softly too.
  PluginResult call(const QString& name, const QString& method, const QVariantMap& args = {});

  static PluginRegistry& instance();

 private:
  std::vector<std::shared_ptr<PlatformPlugin>> _plugins;
};

}  // namespace orlind::app
