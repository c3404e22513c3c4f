#include "sign_out/sign_out_providers.h"

#include "data/account/account_notifier.h"
#include "data/app_lock_recovery.h"
#include "data/messaging/messenger_opening.h"
#include "pushes/push_registration.h"
#include "secretary/secretary_duty.h"
#include "shell/app_lock.h"
#include "shell/preferences_provider.h"

namespace orlind::app {

void secretaryOffBeforeSignOut(secretary::SecretaryCallsNotifier* duty,
                               std::function<void()> done) {
  if (!done) done = [] {};
  // Through the duty's own chain, while the account still has its token for the service.
  if (!duty) return done();
  duty->offBeforeSignOut(std::move(done));
}

const Provider<SignOutFlow> signOutFlowProvider{
    "signOutFlowProvider", [](ProviderScope& s) {
      return std::make_unique<SignOutFlow>(SignOutFlow::Parts{
          s.read(accountProvider), s.read(voipSignOutProvider),
          [duty = &s.read(secretary::secretaryCallsProvider)](std::function<void()> done) {
            secretaryOffBeforeSignOut(duty, std::move(done));
          }});
    }};

const Provider<AppLockRecovery> appLockRecoveryProvider{
    "appLockRecoveryProvider", [](ProviderScope& s) {
      SignOutFlow& flow = s.read(signOutFlowProvider);
      return std::make_unique<AppLockRecovery>(
          s.read(appLockProvider),
          [&flow](std::function<void(QString)> done) {
            flow.signOut(SignOutMode::keepForReturn, [done](std::optional<QString> failure) {
              if (!failure) return done(QString());
              done(failure->isEmpty() ? QStringLiteral("sign-out failed") : *failure);
            });
          },
          [prefs = preferencesOf(s), &accounts = s.read(accountProvider),
           &lock = s.read(appLockProvider)] {
            // The lock goes with the account: its passcode stays in that keyring.
            if (const auto& a = accounts.account())
              lock.keepAsideFor(accountKeyName(a->userId, a->deviceId));
            accounts.setAsideForItsKeyring();
            allowFreshStoreKey(*prefs);
          });
    }};

}  // namespace orlind::app
