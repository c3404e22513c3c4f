/*
 * Wires the sign-out flow to the secretary's duty, the devices service and the account, and builds
 * the lock screen's recovery on top of that same flow. The flow receives its steps as closures,
 * each of which has to run its `done` once, since the next step starts from there. The closures
 * keep plain pointers and references to other providers' objects, so those have to outlive the
 * flow and the recovery.
 */
#include "sign_out/sign_out_providers.h"

#include "data/account/account_notifier.h"
#include "data/app_lock_recovery.h"
#include "data/devices/device_providers.h"
#include "data/messaging/messenger_opening.h"
#include "data/signed_out_notice.h"
#include "pushes/push_registration.h"
#include "secretary/secretary_duty.h"
#include "shell/app_lock.h"
#include "shell/preferences_provider.h"
#include "shell/startup_log.h"

namespace orlind::app {

void secretaryOffBeforeSignOut(secretary::SecretaryCallsNotifier* duty,
                               std::function<void()> done) {
  // Replaced when empty, because the line for a missing duty calls it unchecked.
  if (!done) done = [] {};
  // Through the duty's own chain, while the account still has its token for the service.
  if (!duty) return done();
  duty->offBeforeSignOut(std::move(done));
}

namespace {

void leaveServiceBeforeSignOut(AccountNotifier& account, DevicesApiHolder& devices,
                               std::function<void()> done) {
  // A copy of the account, read before the request; with nobody signed in there is no device id to
  // revoke and the flow goes straight on.
  const std::optional<Account> signedIn = account.account();
  if (!signedIn) return done();
  devices.api().revoke(signedIn->deviceId, [done](DeviceResult<DeviceDone> r) {
    // The sign-out goes on: the device then stays listed until it is signed out elsewhere.
    if (!r)
      startupLog(
          QStringLiteral("sign-out: the service keeps this device (%1)").arg(r.error().toString()));
    // Reached on success and on failure alike, since without it the flow would stay running and
    // later requests would only join its queue.
    done();
  });
}

}  // namespace

const Provider<SignOutFlow> signOutFlowProvider{
    "signOutFlowProvider", [](ProviderScope& s) {
      AccountNotifier& account = s.read(accountProvider);
      return std::make_unique<SignOutFlow>(SignOutFlow::Parts{
          .account = account,
          .voip = s.read(voipSignOutProvider),
          .secretaryOff =
              [duty = &s.read(secretary::secretaryCallsProvider)](std::function<void()> done) {
                secretaryOffBeforeSignOut(duty, std::move(done));
              },
          .leaveService =
              [&account, devices = &s.read(devicesApiProvider)](std::function<void()> done) {
                leaveServiceBeforeSignOut(account, *devices, std::move(done));
              },
          .notice = &s.read(signedOutNoticeProvider)});
    }};

const Provider<AppLockRecovery> appLockRecoveryProvider{
    "appLockRecoveryProvider", [](ProviderScope& s) {
      SignOutFlow& flow = s.read(signOutFlowProvider);
      return std::make_unique<AppLockRecovery>(
          s.read(appLockProvider),
          [&flow](std::function<void(QString)> done) {
            flow.signOut(SignOutMode::keepForReturn, [done](std::optional<QString> failure) {
              if (!failure) return done(QString());
              // An empty string means success to this callback, so a failure without text needs
              // words of its own: no failure gives "", a failure of "" gives "sign-out failed",
              // and a failure of "offline" gives "offline".
              done(failure->isEmpty() ? QStringLiteral("sign-out failed") : *failure);
            });
          },
          [prefs = preferencesOf(s), &accounts = s.read(accountProvider),
           &lock = s.read(appLockProvider)] {
            // The lock goes with the account: its passcode stays in that keyring.
            if (const auto& a = accounts.account())
              lock.keepAsideFor(accountKeyName(a->userId, a->deviceId));
            // Runs also with no account signed in; only keeping the lock aside needs the account's
            // ids.
            accounts.setAsideForItsKeyring();
            allowFreshStoreKey(*prefs);
          });
    }};

}  // namespace orlind::app
