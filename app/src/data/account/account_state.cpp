/*
 * Builds the two set-up flags over the scope's preferences; the key texts name the stored values,
 * so a renamed key no longer finds what was saved before.
 */
#include "data/account/account_state.h"

#include "shell/preferences_provider.h"

namespace orlind::app {

const Provider<PendingFlagNotifier> backupRestorePendingProvider{
    "backupRestorePendingProvider", [](ProviderScope& s) {
      return std::make_unique<PendingFlagNotifier>(preferencesOf(s), "backup_restore_pending");
    }};

const Provider<PendingFlagNotifier> permissionsIntroPendingProvider{
    "permissionsIntroPendingProvider", [](ProviderScope& s) {
      return std::make_unique<PendingFlagNotifier>(preferencesOf(s), "permissions_intro_pending");
    }};

}  // namespace orlind::app
