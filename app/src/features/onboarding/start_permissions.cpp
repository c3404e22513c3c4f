/*
 * Asks for the start permissions and, on later days, checks whether the user can still be reached.
 * The two are tied by the "start_permissions_asked" preference: the daily check does nothing until
 * the first has set it. Missing callbacks are skipped or replaced by a default, while prefs and
 * permissions must be set.
 */
#include "features/onboarding/start_permissions.h"

#include "shell/shared_preferences.h"

namespace orlind::app::onboarding {

bool notificationPermissionAsked(const SharedPreferences& prefs) {
  for (const char* key :
       {"notification_permission_asked", "push_permission_asked", "background_permission_asked"}) {
    // A preference that was never written counts as not asked.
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
  // A refusal from the permission service settles the matter, so the recorder's own question is
  // put only without one.
  if (!micRefused && env.microphoneAllowed) {
    log(QString("onboarding: microphone ") + (env.microphoneAllowed() ? "allowed" : "refused"));
  }
}

// The result is compared as text with the stored day, so a changed format would make a day already
// recorded look new.
QString localDayText(const QDate& day) {
  return QString("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
}

void runReachableDailyCheck(const ReachableEnv& env, const QDate& today) {
  if (!env.signedIn || !env.signedIn()) return;
  if (!env.prefs->getBool("start_permissions_asked").value_or(false)) return;
  const QString day = localDayText(today);
  if (env.prefs->getString("reachable_checked_day") == day) return;
  // Captures env by value because the check may run after this function has returned; the prefs it
  // points to must still exist then. The day is fixed now, so a pause that crosses midnight still
  // records the day it began on.
  auto check = [env, day] {
    const AppPermissionState state =
        env.notificationState ? env.notificationState() : AppPermissionState::granted;
    const bool fullScreen = env.fullScreenCalls ? env.fullScreenCalls() : true;
    if (state == AppPermissionState::granted && fullScreen) return;
    // Recorded before anything is asked, so an interrupted question is not repeated the same day.
    env.prefs->setString("reachable_checked_day", day);
    if (state == AppPermissionState::denied && env.askNotifications) env.askNotifications();
    if (state == AppPermissionState::blocked && env.openAppSettings) env.openAppSettings();
    if (!fullScreen && env.openFullScreenSettings) env.openFullScreenSettings();
  };
  if (env.later) {
    env.later(4000, check);
  } else {
    check();
  }
}

}  // namespace orlind::app::onboarding
