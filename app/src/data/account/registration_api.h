#pragma once

// The app's client of the account service before a messenger exists: the
// verification code, registering or logging this device in (also as a
// device kept for a return), and the state of an account recovery. Every
// call names the server and its fallbacks itself and goes through the
// bridge to the core's account functions, after the core is loaded.
// Errors are passed on as they come: the screens map the service's kinds to
// texts and show anything else as a server error.

#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/core_lib.h"
#include "bridge/runtime/pending.h"
#include "shell/state/provider.h"
#include "data/account/account.h"
#include "orlind_bridge_gen/records/account_error.h"
#include "orlind_bridge_gen/records/code_sent.h"
#include "orlind_bridge_gen/records/device_credentials.h"
#include "orlind_bridge_gen/records/recovery_status.h"
#include "orlind_bridge_gen/records/recovery_ticket.h"

namespace orlind::app {

using bridge::CodeSent;
using bridge::DeviceCredentials;
using bridge::RecoveryStatus;

struct RegistrationError {
  // The service's refusal; none when the core could not be loaded or the
  // bridge failed.
  std::optional<bridge::AccountError> account;
  QString message;
  // Why the core could not be loaded, when that is what failed.
  std::optional<bridge::CoreLoadError::Kind> core;
};

template <class T>
using RegistrationResult = std::expected<T, RegistrationError>;
template <class T>
using RegistrationReply = std::function<void(RegistrationResult<T>)>;

class RegistrationApi {
 public:
  virtual ~RegistrationApi() = default;
  virtual QString serverUrl() const = 0;
  virtual void requestCode(const QString& phone, const QString& language, bool voice,
                           RegistrationReply<CodeSent> done) = 0;
  // Registers this device for `phone`, or logs it in; `previous` is the
  // device kept for this phone, when there is one.
  virtual void registerDevice(const QString& phone, const QString& code, const QString& deviceName,
                              bool loginMode, const std::optional<PreviousDevice>& previous,
                              const QString& pin, bool forgotPin,
                              RegistrationReply<DeviceCredentials> done) = 0;
  virtual void checkRecovery(const bridge::RecoveryTicket& ticket, const QString& deviceName,
                             bool wait, RegistrationReply<RecoveryStatus> done) = 0;
};

// The bridge calls the client makes; tests put a recording one in.
class RegistrationPort {
 public:
  virtual ~RegistrationPort() = default;
  virtual bridge::Pending<bridge::Unit, bridge::CoreLoadError> ensureCore() = 0;
  virtual bridge::Pending<QString, bridge::NoError> loginHint() = 0;
  virtual bridge::Pending<CodeSent, bridge::AccountError> requestVerificationCode(
      const QString& baseUrl, const QStringList& fallbackUrls, const QString& phone, bool voice,
      const QString& language) = 0;
  virtual bridge::Pending<DeviceCredentials, bridge::AccountError> registerDeviceLoginAs(
      const QString& baseUrl, const QStringList& fallbackUrls, const QString& phone,
      const QString& code, const QString& pin, bool forgotPin, const QString& deviceName,
      const QString& src, bool loginMode, quint32 previousDeviceId,
      const QString& previousDeviceToken, const QString& loginHint) = 0;
  virtual bridge::Pending<RecoveryStatus, bridge::AccountError> checkAccountRecovery(
      const QString& baseUrl, const QStringList& fallbackUrls, const bridge::RecoveryTicket& ticket,
      const QString& deviceName, bool wait) = 0;
};

// The real bridge: the core's account functions and the app's login hint.
std::shared_ptr<RegistrationPort> bridgeRegistrationPort();

class CoreRegistrationApi final : public QObject,
                                  public RegistrationApi,
                                  public std::enable_shared_from_this<CoreRegistrationApi> {
  Q_OBJECT
 public:
  using Fallbacks = std::function<QStringList()>;
  using PendingSrc = std::function<std::optional<QString>()>;
  // The fallbacks and the pending install source are read at each call.
  CoreRegistrationApi(QString serverUrl, Fallbacks fallbacks, PendingSrc pendingSrc,
                      std::shared_ptr<RegistrationPort> port);

  QString serverUrl() const override { return _serverUrl; }
  void requestCode(const QString& phone, const QString& language, bool voice,
                   RegistrationReply<CodeSent> done) override;
  void registerDevice(const QString& phone, const QString& code, const QString& deviceName,
                      bool loginMode, const std::optional<PreviousDevice>& previous,
                      const QString& pin, bool forgotPin,
                      RegistrationReply<DeviceCredentials> done) override;
  void checkRecovery(const bridge::RecoveryTicket& ticket, const QString& deviceName, bool wait,
                     RegistrationReply<RecoveryStatus> done) override;

 private:
  // Runs `call` once the core is loaded; a load failure is the reply.
  template <class T>
  void afterCore(std::function<bridge::Pending<T, bridge::AccountError>()> call,
                 RegistrationReply<T> done);

  QString _serverUrl;
  Fallbacks _fallbacks;
  PendingSrc _pendingSrc;
  std::shared_ptr<RegistrationPort> _port;
};

// Builds a new client whenever the server address changes; a call already
// started keeps the client it was made on.
class RegistrationApiHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::shared_ptr<RegistrationApi>(const QString& serverUrl)>;
  RegistrationApiHolder(Factory factory, const QString& serverUrl, QObject* parent = nullptr);
  std::shared_ptr<RegistrationApi> api() const { return _api; }
  void serverUrlChanged(const QString& serverUrl);

 signals:
  void apiChanged();

 private:
  Factory _factory;
  std::shared_ptr<RegistrationApi> _api;
};

extern const Provider<RegistrationApiHolder> registrationApiProvider;

}  // namespace orlind::app
