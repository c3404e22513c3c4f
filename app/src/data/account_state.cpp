#include "data/account_state.h"

#include "core/app_scope.h"

namespace orlind::app {
namespace {
std::shared_ptr<SharedPreferences> prefs() {
  return AppScope::instance().sharedPreferences();
}
}  // namespace

const Provider<PendingFlagNotifier> backupRestorePendingProvider{
    "backupRestorePendingProvider", [](ProviderScope&) {
      return std::make_unique<PendingFlagNotifier>(prefs(), "backup_restore_pending");
    }};

const Provider<PendingFlagNotifier> permissionsIntroPendingProvider{
    "permissionsIntroPendingProvider", [](ProviderScope&) {
      return std::make_unique<PendingFlagNotifier>(prefs(), "permissions_intro_pending");
    }};

}  // namespace orlind::app
