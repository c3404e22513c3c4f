#include "features/onboarding/onboarding_services.h"

#include <QLocale>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

#include "shell/phone_rules.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/account/recovery_ticket.h"
#include "data/account/registration_api.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/router.h"
#include "features/onboarding/core_registration.h"
#include "features/onboarding/onboarding_pages.h"
#include "features/onboarding/start_permissions.h"

namespace orlind::app::onboarding {

void PendingCodeNotifier::set(std::optional<PendingCode> code) {
  if (_value == code) return;
  _value = std::move(code);
  emit changed();
}

PhoneRegionHolder::PhoneRegionHolder(const QStringList& localeTags, QObject* parent)
    : QObject(parent), _region(regionFromLocales(localeTags)) {}

OnboardingServices* OnboardingServices::of(QObject* object) {
  return holderOf(object, onboardingServicesProvider);
}

void finishRegistration(OnboardingServices& s, const QString& phone,
                        const DeviceCredentials& credentials, std::function<void(Done)> done) {
  // An existing account on a new device restores its backup; the one whose
  // earlier device on this computer was kept needs none.
  if (credentials.existingAccount && !credentials.sameDevice) {
    s.restorePending.set(true);
    // What only the contacts still know (their profiles, shared groups, which chats
    // existed) is asked of them once this device's messenger opens.
    s.prefs->setBool(restorePendingKey(credentials.userId, credentials.deviceId), true);
  }
  // A new account sets up its profile, and so does one on a new device (a lost keyring
  // included) unless its restore brings the profile back: its name is not known here else,
  // and its contacts would see a bare number.
  s.profileSetupPending.set(!credentials.existingAccount || !credentials.sameDevice);
  const SignInAccount account{credentials.userId, credentials.deviceId, phone};
  s.port.signIn(account, credentials.deviceToken, [&s, done = std::move(done)](Done signedIn) {
    if (!signedIn) {
      s.profileSetupPending.set(false);
      done(signedIn);
      return;
    }
    s.pendingCode.set(std::nullopt);
    s.pendingSrc.clear();
    done({});
  });
}

const Provider<PendingCodeNotifier> pendingCodeProvider{
    "pendingCodeProvider", [](ProviderScope&) { return std::make_unique<PendingCodeNotifier>(); }};

const Provider<PhoneRegionHolder> phoneRegionProvider{
    "phoneRegionProvider", [](ProviderScope&) {
      return std::make_unique<PhoneRegionHolder>(QLocale::system().uiLanguages());
    }};

const Provider<RegistrationPortHolder> registrationPortProvider{
    "registrationPortProvider", [](ProviderScope& s) {
      return std::make_unique<RegistrationPortHolder>(std::make_unique<CoreRegistration>(
          s.read(registrationApiProvider), s.read(recoveryTicketStoreProvider),
          s.read(accountProvider), &s.read(secureStorageProvider).keychain()));
    }};

const Provider<OnboardingServices> onboardingServicesProvider{
    "onboardingServicesProvider", [](ProviderScope& s) {
      return std::make_unique<OnboardingServices>(
          s.read(registrationPortProvider).port(), s.read(messagingClockProvider).shared(),
          s.read(routerProvider), s.read(settingsProvider), s.read(accountProvider),
          s.read(backupRestorePendingProvider), s.read(profileSetupPendingProvider),
          s.read(permissionsIntroPendingProvider), s.read(pendingSrcProvider),
          s.read(pendingCodeProvider), s.read(phoneRegionProvider), preferencesOf(s));
    }};

ReachableDailyHolder::ReachableDailyHolder(AccountNotifier& account,
                                           std::shared_ptr<SimulationClock> clock,
                                           std::shared_ptr<SharedPreferences> prefs,
                                           QObject* parent)
    : QObject(parent), _account(account), _clock(std::move(clock)), _prefs(std::move(prefs)) {
  connect(&_account, &AccountNotifier::accountChanged, this, &ReachableDailyHolder::run);
  run();
}

void ReachableDailyHolder::run() {
  // The desktop's permission service grants notifications and its calls need
  // no full-screen permission, so here the check finds nothing missing.
  ReachableEnv env;
  env.prefs = _prefs.get();
  env.signedIn = [this] { return _account.signedIn(); };
  env.later = [this, guard = QPointer<ReachableDailyHolder>(this)](int ms,
                                                                   std::function<void()> fn) {
    _clock->schedule(ms, [guard, fn = std::move(fn)] {
      if (guard) fn();
    });
  };
  runReachableDailyCheck(env, _clock->now().date());
}

const Provider<ReachableDailyHolder> reachableDailyProvider{
    "reachableDailyProvider", [](ProviderScope& s) {
      return std::make_unique<ReachableDailyHolder>(s.read(accountProvider),
                                                    s.read(messagingClockProvider).shared(),
                                                    preferencesOf(s));
    }};

}  // namespace orlind::app::onboarding
