#pragma once

// The account side's app-wide state: the signed-in account, the install
// source and the set-up flags that follow registration.

#include "shell/settings.h"
#include "shell/state/provider.h"
#include "data/account/account_notifier.h"
#include "data/account/src_code.h"

namespace orlind::app {

extern const Provider<PendingFlagNotifier> backupRestorePendingProvider;
// False on this desktop build unless "permissions_intro_pending" is set.
extern const Provider<PendingFlagNotifier> permissionsIntroPendingProvider;

}  // namespace orlind::app
