#pragma once

// The sign-out flow as the app holds it. Its first step turns the phone secretary's call
// duty off, so its holders are made here, where the secretary is known.

#include <functional>

#include "shell/state/provider.h"
#include "sign_out/sign_out.h"

namespace orlind::app {

class AppLockRecovery;
namespace secretary {
class SecretaryCallsNotifier;
}

// Turns the secretary's call duty off when it is on; `done` runs once it is off.
void secretaryOffBeforeSignOut(secretary::SecretaryCallsNotifier* duty, std::function<void()> done);

extern const Provider<SignOutFlow> signOutFlowProvider;
// The lock screen's "Sign in again": the flow's sign-out that keeps the device for the return.
extern const Provider<AppLockRecovery> appLockRecoveryProvider;

}  // namespace orlind::app
