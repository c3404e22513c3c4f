#include "features/onboarding/permissions_page_controller.h"

#include "core/app_scope.h"
#include "core/settings.h"
#include "core/startup_log.h"
#include "data/connlog/connection_log.h"

namespace orlind::app::onboarding {

void PermissionsPageController::allow() {
  if (!services() || busy()) return;
  setBusy(true);
  StartPermissionsEnv env = _env.value_or(StartPermissionsEnv{});
  if (!env.prefs) env.prefs = AppScope::instance().sharedPreferences().get();
  if (!env.permissions) env.permissions = &_granted;
  if (!env.connLog) env.connLog = connLog;
  if (!env.startupLog) env.startupLog = [](const QString& line) { startupLog(line); };
  requestStartPermissions(env);
  services()->permissionsPending.set(false);
}

}  // namespace orlind::app::onboarding
