#include "features/onboarding/start_permissions.h"

#include "core/shared_preferences.h"

namespace orlind::app::onboarding {

QString permissionName(AppPermission p) {
  switch (p) {
    case AppPermission::microphone:
      return "microphone";
    case AppPermission::camera:
      return "camera";
    case AppPermission::notifications:
      return "notifications";
  }
  return {};
}

QString permissionStateName(AppPermissionState s) {
  switch (s) {
    case AppPermissionState::granted:
      return "granted";
    case AppPermissionState::denied:
      return "denied";
    case AppPermissionState::blocked:
      return "blocked";
  }
  return {};
}

std::map<AppPermission, AppPermissionState> GrantedAppPermissions::request(
    const std::vector<AppPermission>& asked) {
  std::map<AppPermission, AppPermissionState> answer;
  for (AppPermission p : asked) answer[p] = AppPermissionState::granted;
  return answer;
}

bool notificationPermissionAsked(const SharedPreferences& prefs) {
  for (const char* key :
       {"notification_permission_asked", "push_permission_asked", "background_permission_asked"}) {
    if (prefs.getBool(key).value_or(false)) return true;
  }
  return false;
}

void requestStartPermissions(const StartPermissionsEnv& env) {
  auto log = [&](const QString& line) {
    if (env.startupLog) env.startupLog(line);
  };
  // Written first, so an interrupted run still counts as asked.
  env.prefs->setBool("start_permissions_asked", true);
  if (!notificationPermissionAsked(*env.prefs)) {
    env.prefs->setBool("notification_permission_asked", true);
    if (env.askNotifications) env.askNotifications();
  }
  bool micRefused = false;
  const auto answer = env.permissions->request({AppPermission::microphone, AppPermission::camera});
  for (const auto& [what, state] : answer) {
    if (env.connLog) {
      env.connLog("perm", {{"what", permissionName(what)},
                           {"state", permissionStateName(state)},
                           {"for", "start"}});
    }
    if (what == AppPermission::microphone && state != AppPermissionState::granted)
      micRefused = true;
  }
  if (!micRefused && env.microphoneAllowed) {
    log(QString("onboarding: microphone ") + (env.microphoneAllowed() ? "allowed" : "refused"));
  }
}

}  // namespace orlind::app::onboarding
