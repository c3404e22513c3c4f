/*
 * Gives onboarding tests a scope whose clock, keychain, phone region and registration service are
 * replaced by test doubles. SetUp installs the overrides before anything is read from the scope,
 * and the registration and the code under test share one manual clock, so time moves only when a
 * test advances it. A test arranges the fake's answers and the pending state through the helpers,
 * then drives a controller or a screen built on services().
 */
#pragma once

// The onboarding screens on their real holders: a temporary profile, the
// in-memory registration service and a manual clock, in one provider scope.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/preferences_provider.h"
#include "harness/demo_scope.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/onboarding/fake_registration.h"
#include "features/onboarding/onboarding_services.h"
#include "harness/test_profile.h"

namespace orlind::app::onboarding::testing {

class OnboardingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::openTestPreferences(_dir);
    usePreferences(_scope, _prefs);
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    // Secrets go to a keychain in memory, never to the system's.
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    _scope.overrideWith<PhoneRegionHolder>(phoneRegionProvider, [](ProviderScope&) {
      return std::make_unique<PhoneRegionHolder>(QStringList{"de-DE"});
    });
    _scope.overrideWith<RegistrationPortHolder>(registrationPortProvider, [this](ProviderScope& s) {
      auto fake = std::make_unique<FakeRegistration>(s.read(accountProvider), _clock);
      _fake = fake.get();
      return std::make_unique<RegistrationPortHolder>(std::move(fake));
    });
  }
  void TearDown() override {
    // The providers go before the preferences are reset. From here on _fake points to nothing
    // alive, since the scope owned it.
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }

  OnboardingServices& services() { return _scope.read(onboardingServicesProvider); }
  FakeRegistration& fake() {
    // _fake is null until the registration port's factory has run; reading the services brings
    // that about.
    services();
    return *_fake;
  }
  AppRouter& router() { return _scope.read(routerProvider); }
  void onboarded() { _prefs->setBool("onboarded", true); }
  // With resendInS 0 the resend is due at once.
  void pendingCode(const QString& phone, int resendInS) {
    services().pendingCode.set(
        PendingCode{phone, _clock->now().toMSecsSinceEpoch() + resendInS * 1000LL});
  }
  // The two times lie 3 and 10 days ahead on the manual clock.
  RecoveryTicket ticket(bool approval) {
    return {"+493012345678",
            "tid",
            "tsecret",
            _clock->now().toMSecsSinceEpoch() + 3 * 24 * 3600 * 1000LL,
            _clock->now().toMSecsSinceEpoch() + 10 * 24 * 3600 * 1000LL,
            approval};
  }

  // Declared first, so the directory outlives the preferences and the scope.
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock = std::make_shared<ManualSimulationClock>();
  orlind::testing::DemoScope _scope;
  FakeRegistration* _fake = nullptr;
};

// Sets the kind alone; the error's other fields keep their defaults.
inline Failure failureOf(AccountErrorKind kind) {
  AccountError e;
  e.kind = kind;
  return Failure::of(e);
}

}  // namespace orlind::app::onboarding::testing
