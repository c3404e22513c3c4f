#pragma once

// The account's own devices: listing, signing one out, approving a computer
// that wants to link (from the phone), and the trust state of each device.
// One error type serves every device and link operation.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/runtime/pending.h"
#include "data/messaging/messaging_event.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/messenger_error_kind.h"

namespace orlind::app {

namespace bridge {
class Messenger;
}

enum class DeviceApiErrorKind { network, expired, invalidQr, tooManyDevices, unauthorized, server };

QString deviceApiErrorKindName(DeviceApiErrorKind kind);

struct DeviceApiError {
  DeviceApiErrorKind kind = DeviceApiErrorKind::server;
  QString message;
  // "DeviceApiError(DeviceApiErrorKind.expired, the message)"
  QString toString() const;
  bool operator==(const DeviceApiError&) const = default;
};

struct DeviceInfo {
  qint64 id = 0;
  QString name;
  std::optional<QDateTime> createdAt;  // when the device joined the account
  bool isCurrent = false;
  bool operator==(const DeviceInfo&) const = default;
};

enum class OwnDeviceState { trusted, unconfirmed, suspected };

template <class T>
using DeviceResult = std::expected<T, DeviceApiError>;
template <class T>
using DeviceReply = std::function<void(DeviceResult<T>)>;
struct DeviceDone {};

// Every reply comes once, on the UI thread.
class DevicesApi {
 public:
  virtual ~DevicesApi() = default;
  virtual void list(DeviceReply<QList<DeviceInfo>> done) = 0;
  virtual void revoke(qint64 deviceId, DeviceReply<DeviceDone> done) = 0;
  // The new device's id.
  virtual void approveLink(const QString& code, const QString& deviceName, bool history,
                           DeviceReply<qint64> done) = 0;
  virtual void confirmOwnDevice(qint64 deviceId, DeviceReply<bool> done) = 0;
  // In the order of the device list.
  virtual void ownDeviceTrust(DeviceReply<QList<QPair<qint64, OwnDeviceState>>> done) = 0;
};

// Link codes are outside input (scanned or pasted): these read them strictly.
bool looksLikeLinkQr(const QString& text);
bool linkQrHasIdentity(const QString& text);
QString visibleLinkCode(const QString& text);

DeviceApiErrorKind deviceErrorKindFor(bridge::MessengerErrorKind kind);
// A failed bridge call as a device error: the messenger's kinds by the table,
// a failure of the bridge itself as a server error.
DeviceApiError deviceErrorFrom(const bridge::CallError<bridge::MessengerError>& e);
// The messenger could not be opened (or its repository went): a closed repository
// reads as no connection, any other failure of the opening as a server error.
DeviceApiError deviceErrorFromOpening(const bridge::CallError<MessagingError>& e);

// The demo's devices, in memory.
class FakeDevicesApi : public DevicesApi {
 public:
  explicit FakeDevicesApi(std::function<QDateTime()> now = {});
  void list(DeviceReply<QList<DeviceInfo>> done) override;
  void revoke(qint64 deviceId, DeviceReply<DeviceDone> done) override;
  void approveLink(const QString& code, const QString& deviceName, bool history,
                   DeviceReply<qint64> done) override;
  void confirmOwnDevice(qint64 deviceId, DeviceReply<bool> done) override;
  void ownDeviceTrust(DeviceReply<QList<QPair<qint64, OwnDeviceState>>> done) override;

  struct Approval {
    QString code;
    QString name;
    bool history = false;
  };
  const QList<Approval>& approvals() const { return _approvals; }
  const QList<qint64>& confirmed() const { return _confirmed; }
  // Puts a linked device in a trust state (the demo's and the tests' seam).
  void setOwnDeviceState(qint64 deviceId, OwnDeviceState state);
  // This computer becomes that device (the tests' newer computer beside an older one).
  void setCurrent(qint64 deviceId);
  // The next confirm or revoke fails (tests).
  bool failNext = false;

 private:
  std::function<QDateTime()> _now;
  QList<DeviceInfo> _devices;
  static constexpr int kLimit = 5;
  QList<Approval> _approvals;
  QList<qint64> _unconfirmed;
  QList<qint64> _suspected;
  QList<qint64> _confirmed;
};

// Over the core's messenger: every call first awaits the ready messenger.
class CoreDevicesApi : public DevicesApi {
 public:
  // The repository's opening of the messenger.
  using MessengerReady =
      std::function<bridge::Pending<std::shared_ptr<bridge::Messenger>, MessagingError>()>;
  explicit CoreDevicesApi(MessengerReady ready);
  ~CoreDevicesApi() override;
  void list(DeviceReply<QList<DeviceInfo>> done) override;
  void revoke(qint64 deviceId, DeviceReply<DeviceDone> done) override;
  void approveLink(const QString& code, const QString& deviceName, bool history,
                   DeviceReply<qint64> done) override;
  void confirmOwnDevice(qint64 deviceId, DeviceReply<bool> done) override;
  void ownDeviceTrust(DeviceReply<QList<QPair<qint64, OwnDeviceState>>> done) override;

 private:
  void withMessenger(std::function<void(const std::shared_ptr<bridge::Messenger>&)> call,
                     std::function<void(DeviceApiError)> fail);
  MessengerReady _ready;
  std::unique_ptr<QObject> _context;  // replies stop when the api goes
};

}  // namespace orlind::app
