#pragma once

// The start permissions, asked once after sign-in, as this desktop build
// answers them: the permission service grants what is asked, and the
// microphone question is the voice recorder's. A refused or failed request is
// logged and never stops the others.

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <vector>

#include "data/media/app_permissions.h"

namespace orlind::app {
class SharedPreferences;
}

namespace orlind::app::onboarding {

// What the requests reach; every member but prefs and permissions may be empty.
struct StartPermissionsEnv {
  SharedPreferences* prefs = nullptr;
  AppPermissions* permissions = nullptr;
  // The notification question; gives whether it was granted.
  std::function<bool()> askNotifications;
  // The voice recorder's "may I record" (the system's microphone question).
  std::function<bool()> microphoneAllowed;
  // A connection-log event ("perm" with "what", "state", "for").
  std::function<void(const QString& kind, const QVariantMap& fields)> connLog;
  std::function<void(const QString& line)> startupLog;
};

// True when any of the three notification-question preferences is true.
bool notificationPermissionAsked(const SharedPreferences& prefs);

void requestStartPermissions(const StartPermissionsEnv& env);

// A local day as "reachable_checked_day" keeps it: year-month-day, no leading zeros.
QString localDayText(const QDate& day);

// What the once-a-day reachability check reaches.
struct ReachableEnv {
  SharedPreferences* prefs = nullptr;
  std::function<bool()> signedIn;
  std::function<AppPermissionState()> notificationState;
  std::function<bool()> fullScreenCalls;  // the call platform can show full-screen calls
  std::function<void()> askNotifications;
  std::function<void()> openAppSettings;
  std::function<void()> openFullScreenSettings;
  // Runs the rest of the check after the start-up pause.
  std::function<void(int delayMs, std::function<void()>)> later;
};

// After sign-in and the start permissions: once a day, when notifications or
// full-screen calls are missing, asks again or opens the settings. A day is
// recorded only when something was missing, so a fully permitted system
// checks every time and writes nothing.
void runReachableDailyCheck(const ReachableEnv& env, const QDate& today);

}  // namespace orlind::app::onboarding
