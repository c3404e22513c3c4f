#include "data/account/registration_api.h"

#include "bridge/core_loader.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/src_code.h"
#include "data/account/server_urls.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {
namespace {

template <class E>
RegistrationError fromCallError(const bridge::CallError<E>& e) {
  RegistrationError out{std::nullopt, bridge::errorText(e), std::nullopt};
  if constexpr (std::is_same_v<E, bridge::AccountError>) {
    if (const auto* account = std::get_if<bridge::AccountError>(&e)) out.account = *account;
  }
  if constexpr (std::is_same_v<E, bridge::CoreLoadError>) {
    if (const auto* load = std::get_if<bridge::CoreLoadError>(&e)) out.core = load->kind;
  }
  return out;
}

class BridgePort final : public RegistrationPort {
 public:
  bridge::Pending<bridge::Unit, bridge::CoreLoadError> ensureCore() override {
    return bridge::ensureCore();
  }
  bridge::Pending<QString, bridge::NoError> loginHint() override { return bridge::readLoginHint(); }
  bridge::Pending<CodeSent, bridge::AccountError> requestVerificationCode(
      const QString& baseUrl, const QStringList& fallbackUrls, const QString& phone, bool voice,
      const QString& language) override {
    return bridge::accounts::requestVerificationCode(baseUrl, fallbackUrls, phone, voice, language);
  }
  bridge::Pending<DeviceCredentials, bridge::AccountError> registerDeviceLoginAs(
      const QString& baseUrl, const QStringList& fallbackUrls, const QString& phone,
      const QString& code, const QString& pin, bool forgotPin, const QString& deviceName,
      const QString& src, bool loginMode, quint32 previousDeviceId,
      const QString& previousDeviceToken, const QString& loginHint) override {
    return bridge::accounts::registerDeviceLoginAs(
        baseUrl, fallbackUrls, phone, code, pin, forgotPin, deviceName, src, loginMode,
        previousDeviceId, previousDeviceToken, loginHint);
  }
  bridge::Pending<RecoveryStatus, bridge::AccountError> checkAccountRecovery(
      const QString& baseUrl, const QStringList& fallbackUrls, const bridge::RecoveryTicket& ticket,
      const QString& deviceName, bool wait) override {
    return bridge::accounts::checkAccountRecovery(baseUrl, fallbackUrls, ticket, deviceName, wait);
  }
};

}  // namespace

std::shared_ptr<RegistrationPort> bridgeRegistrationPort() {
  return std::make_shared<BridgePort>();
}

CoreRegistrationApi::CoreRegistrationApi(QString serverUrl, Fallbacks fallbacks,
                                         PendingSrc pendingSrc,
                                         std::shared_ptr<RegistrationPort> port)
    : _serverUrl(std::move(serverUrl)),
      _fallbacks(std::move(fallbacks)),
      _pendingSrc(std::move(pendingSrc)),
      _port(std::move(port)) {}

template <class T>
void CoreRegistrationApi::afterCore(std::function<bridge::Pending<T, bridge::AccountError>()> call,
                                    RegistrationReply<T> done) {
  // The client stays alive until its answer, even when a new server address
  // has replaced it in the holder meanwhile.
  auto self = shared_from_this();
  auto answer = [self, done](const bridge::CallResult<T, bridge::AccountError>& r) {
    if (r) return done(*r);
    done(std::unexpected(fromCallError(r.error())));
  };
  _port->ensureCore().then(this, [self, call, answer, done](const auto& loaded) {
    if (!loaded) return done(std::unexpected(fromCallError(loaded.error())));
    call().then(self.get(), answer);
  });
}

void CoreRegistrationApi::requestCode(const QString& phone, const QString& language, bool voice,
                                      RegistrationReply<CodeSent> done) {
  afterCore<CodeSent>(
      [this, phone, language, voice] {
        return _port->requestVerificationCode(_serverUrl, _fallbacks(), phone, voice, language);
      },
      std::move(done));
}

void CoreRegistrationApi::registerDevice(const QString& phone, const QString& code,
                                         const QString& deviceName, bool loginMode,
                                         const std::optional<PreviousDevice>& previous,
                                         const QString& pin, bool forgotPin,
                                         RegistrationReply<DeviceCredentials> done) {
  auto self = shared_from_this();
  _port->ensureCore().then(this, [=, this](const auto& loaded) {
    if (!loaded) return done(std::unexpected(fromCallError(loaded.error())));
    const QStringList fallbacks = _fallbacks();
    const QString src = _pendingSrc().value_or(QString());
    const quint32 previousId = previous ? quint32(previous->deviceId) : 0;
    const QString previousToken = previous ? previous->token : QString();
    _port->loginHint().then(this, [=, this](const auto& hint) {
      const QString loginHint = hint ? *hint : QString();
      _port
          ->registerDeviceLoginAs(_serverUrl, fallbacks, phone, code, pin, forgotPin, deviceName,
                                  src, loginMode, previousId, previousToken, loginHint)
          .then(this, [self, done](const auto& r) {
            if (r) return done(*r);
            done(std::unexpected(fromCallError(r.error())));
          });
    });
  });
}

void CoreRegistrationApi::checkRecovery(const bridge::RecoveryTicket& ticket,
                                        const QString& deviceName, bool wait,
                                        RegistrationReply<RecoveryStatus> done) {
  afterCore<RecoveryStatus>(
      [this, ticket, deviceName, wait] {
        return _port->checkAccountRecovery(_serverUrl, _fallbacks(), ticket, deviceName, wait);
      },
      std::move(done));
}

RegistrationApiHolder::RegistrationApiHolder(Factory factory, const QString& serverUrl,
                                             QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _api(_factory(serverUrl)) {}

void RegistrationApiHolder::serverUrlChanged(const QString& serverUrl) {
  if (_api && _api->serverUrl() == serverUrl) return;
  _api = _factory(serverUrl);
  emit apiChanged();
}

const Provider<RegistrationApiHolder> registrationApiProvider{
    "registrationApiProvider", [](ProviderScope& s) {
      auto& server = s.read(serverUrlProvider);
      auto& src = s.read(pendingSrcProvider);
      auto prefs = preferencesOf(s);
      QPointer<PendingSrcNotifier> srcRef(&src);
      auto factory = [prefs, srcRef](const QString& url) -> std::shared_ptr<RegistrationApi> {
        return std::make_shared<CoreRegistrationApi>(
            url, [prefs, url] { return fallbackServerUrls(*prefs, url); },
            [srcRef]() -> std::optional<QString> { return srcRef ? srcRef->code() : std::nullopt; },
            bridgeRegistrationPort());
      };
      auto holder = std::make_unique<RegistrationApiHolder>(factory, server.url());
      auto* raw = holder.get();
      QObject::connect(&server, &ServerUrlNotifier::urlChanged, raw,
                       [raw, &server] { raw->serverUrlChanged(server.url()); });
      return holder;
    }};

}  // namespace orlind::app
