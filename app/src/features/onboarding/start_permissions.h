#pragma once

// The start permissions, asked once after sign-in, as this desktop build
// answers them: the permission service grants what is asked, and the
// microphone question is the voice recorder's. A refused or failed request is
// logged and never stops the others.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <vector>

namespace orlind::app {
class SharedPreferences;
}

namespace orlind::app::onboarding {

enum class AppPermission { microphone, camera, notifications };
enum class AppPermissionState { granted, denied, blocked };
QString permissionName(AppPermission p);
QString permissionStateName(AppPermissionState s);

// The app's permission service; the desktop form grants everything.
class AppPermissions {
 public:
  virtual ~AppPermissions() = default;
  virtual std::map<AppPermission, AppPermissionState> request(
      const std::vector<AppPermission>& asked) = 0;
};

class GrantedAppPermissions : public AppPermissions {
 public:
  std::map<AppPermission, AppPermissionState> request(
      const std::vector<AppPermission>& asked) override;
};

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

}  // namespace orlind::app::onboarding
