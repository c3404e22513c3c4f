#include "features/onboarding/permissions_page_controller.h"

#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/startup_log.h"
#include "data/connlog/connection_log.h"

namespace orlind::app::onboarding {

void PermissionsPageController::allow() {
  if (!services() || busy()) return;
  StartPermissionsEnv env = _env.value_or(StartPermissionsEnv{});
  std::shared_ptr<SharedPreferences> prefs;
  if (!env.prefs) {
    // The answers go to the preferences of the page's scope; without them (not started)
    // there is nowhere to keep them, and nothing is asked.
    prefs = itemPreferences(this);
    if (!prefs) return;
    env.prefs = prefs.get();
  }
  setBusy(true);
  if (!env.permissions) env.permissions = &_granted;
  if (!env.connLog) env.connLog = connLog;
  if (!env.startupLog) env.startupLog = [](const QString& line) { startupLog(line); };
  requestStartPermissions(env);
  services()->permissionsPending.set(false);
}

}  // namespace orlind::app::onboarding
