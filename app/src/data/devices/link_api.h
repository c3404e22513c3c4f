#pragma once

// This computer's side of linking to an account that runs on a phone: a link
// session shows a code, and completes with the new device's credentials once
// the phone has approved it. The provision that comes with the approval waits
// in a process-wide slot (account/link_provision.h) for the first open of that
// account's messenger.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <expected>
#include <variant>

#include "bridge/core_lib.h"
#include "bridge/runtime/pending.h"
#include "shell/state/provider.h"
#include "data/account/link_provision.h"
#include "data/devices/devices_api.h"
#include "orlind_bridge_gen/records/link_error.h"
#include "orlind_bridge_gen/records/link_error_kind.h"
#include "orlind_bridge_gen/records/link_provision.h"

namespace orlind::app {

namespace bridge {
class LinkSession;
}

struct LinkedCredentials {
  QString userId;
  qint64 deviceId = 0;
  QString deviceToken;  // a secret: never logged
  QString phone;
  bool operator==(const LinkedCredentials&) const = default;
};

// A start fails with a device error, or with the loader's error when the core
// could not be loaded.
struct LinkStartError {
  std::variant<DeviceApiError, QString> error;
  QString text() const;
};

class LinkSession {
 public:
  virtual ~LinkSession() = default;
  virtual QString qrText() const = 0;
  virtual QDateTime expiresAt() const = 0;
  // Called once; fails with `expired` after cancel().
  virtual void waitForApproval(DeviceReply<LinkedCredentials> done) = 0;
  virtual void cancel() = 0;
};

class LinkApi {
 public:
  virtual ~LinkApi() = default;
  virtual void start(std::function<void(std::expected<std::shared_ptr<LinkSession>, LinkStartError>)> done) = 0;
};

DeviceApiErrorKind linkErrorKindFor(bridge::LinkErrorKind kind);
DeviceApiError linkErrorFrom(const bridge::CallError<bridge::LinkError>& e);

// The bridge calls of linking; tests put their own in.
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  virtual bridge::Pending<bridge::Unit, bridge::CoreLoadError> ensureCore() = 0;
  virtual bridge::Pending<std::shared_ptr<bridge::LinkSession>, bridge::LinkError> linkStart(
      const QString& baseUrl, const QStringList& fallbackUrls) = 0;
};
std::shared_ptr<LinkPort> bridgeLinkPort();

class CoreLinkApi : public LinkApi {
 public:
  CoreLinkApi(QString serverUrl, std::function<QStringList()> fallbacks,
              std::shared_ptr<LinkPort> port = bridgeLinkPort());
  ~CoreLinkApi() override;
  void start(std::function<void(std::expected<std::shared_ptr<LinkSession>, LinkStartError>)> done) override;

 private:
  QString _serverUrl;
  std::function<QStringList()> _fallbacks;
  std::shared_ptr<LinkPort> _port;
  std::unique_ptr<QObject> _context;
};

// The link api of the present server; a new one when the server changes.
class LinkApiHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<LinkApi>()>;
  explicit LinkApiHolder(Factory factory, QObject* parent = nullptr);
  LinkApi& api() const { return *_api; }
  void rebuild();

 signals:
  void apiChanged();

 private:
  Factory _factory;
  std::unique_ptr<LinkApi> _api;
};

extern const Provider<LinkApiHolder> linkApiProvider;

}  // namespace orlind::app
