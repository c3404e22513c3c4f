#pragma once

// The app-wide pieces the onboarding screens share: the pending verification
// code, the region guessed from the locales, the registration port, and
// `finishRegistration`, which turns credentials into a signed-in account.
// The screens change state, not location: the router's redirect follows the
// flags and the account these write.

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "features/onboarding/registration_port.h"

namespace orlind::app {
class AppRouter;
class SettingsNotifier;
class AccountNotifier;
class PendingFlagNotifier;
class PendingSrcNotifier;
class SharedPreferences;
}  // namespace orlind::app

namespace orlind::app::onboarding {

// The number a code was sent to and the moment another may be asked for.
struct PendingCode {
  QString phone;
  qint64 resendAtMs = 0;
  bool operator==(const PendingCode&) const = default;
};

// Holds at most one pending code, in memory only; replaced as a whole.
class PendingCodeNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const std::optional<PendingCode>& value() const { return _value; }
  void set(std::optional<PendingCode> code);
 signals:
  void changed();

 private:
  std::optional<PendingCode> _value;
};

// The region of the system's preferred locales, computed once.
class PhoneRegionHolder : public QObject {
  Q_OBJECT
 public:
  explicit PhoneRegionHolder(const QStringList& localeTags, QObject* parent = nullptr);
  const std::optional<QString>& region() const { return _region; }

 private:
  std::optional<QString> _region;
};

// Owns the port the screens talk to.
class RegistrationPortHolder : public QObject {
  Q_OBJECT
 public:
  explicit RegistrationPortHolder(std::unique_ptr<RegistrationPort> port, QObject* parent = nullptr)
      : QObject(parent), _port(std::move(port)) {}
  RegistrationPort& port() const { return *_port; }

 private:
  std::unique_ptr<RegistrationPort> _port;
};

class OnboardingServices : public QObject {
  Q_OBJECT
 public:
  OnboardingServices(RegistrationPort& port, std::shared_ptr<SimulationClock> clock,
                     AppRouter& router, SettingsNotifier& settings, AccountNotifier& account,
                     PendingFlagNotifier& restorePending, PendingFlagNotifier& profileSetupPending,
                     PendingFlagNotifier& permissionsPending, PendingSrcNotifier& pendingSrc,
                     PendingCodeNotifier& pendingCode, PhoneRegionHolder& region,
                     std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr)
      : QObject(parent),
        port(port),
        clock(std::move(clock)),
        router(router),
        settings(settings),
        account(account),
        restorePending(restorePending),
        profileSetupPending(profileSetupPending),
        permissionsPending(permissionsPending),
        pendingSrc(pendingSrc),
        pendingCode(pendingCode),
        region(region),
        prefs(std::move(prefs)) {}

  RegistrationPort& port;
  std::shared_ptr<SimulationClock> clock;
  AppRouter& router;
  SettingsNotifier& settings;
  AccountNotifier& account;
  PendingFlagNotifier& restorePending;
  PendingFlagNotifier& profileSetupPending;
  PendingFlagNotifier& permissionsPending;
  PendingSrcNotifier& pendingSrc;
  PendingCodeNotifier& pendingCode;
  PhoneRegionHolder& region;
  std::shared_ptr<SharedPreferences> prefs;  // never null

  qint64 nowMs() const { return clock->now().toMSecsSinceEpoch(); }

  // The services of the context `object` was made in, or none.
  static OnboardingServices* of(QObject* object);
};

// Sets the restore and profile flags first, so that the first redirect after
// the sign-in sees them (an existing account on a new device also marks the
// restore from its contacts for its messenger's opening), then signs in and clears the pending code and
// install-source code. A failed sign-in clears the profile flag again and
// keeps the pending code.
void finishRegistration(OnboardingServices& s, const QString& phone,
                        const DeviceCredentials& credentials, std::function<void(Done)> done);

extern const Provider<PendingCodeNotifier> pendingCodeProvider;
extern const Provider<PhoneRegionHolder> phoneRegionProvider;
extern const Provider<RegistrationPortHolder> registrationPortProvider;
extern const Provider<OnboardingServices> onboardingServicesProvider;

// Runs the once-a-day reachability check whenever the signed-in account changes.
class ReachableDailyHolder : public QObject {
  Q_OBJECT
 public:
  ReachableDailyHolder(AccountNotifier& account, std::shared_ptr<SimulationClock> clock,
                       std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);

 private:
  void run();
  AccountNotifier& _account;
  std::shared_ptr<SimulationClock> _clock;
  std::shared_ptr<SharedPreferences> _prefs;  // never null
};
extern const Provider<ReachableDailyHolder> reachableDailyProvider;

}  // namespace orlind::app::onboarding
