/*
 * Decides whether a feature may go ahead with a permission, asking for it when the status is
 * denied and announcing a refusal. The holder fills in what that decision needs: the service, the
 * log, the asking screen's check and a callback that shows the permission-off message. It also
 * keeps the message's state for the screens, and after each change to that state it calls on the
 * property watch to signal it.
 */
#include "data/media/app_permissions.h"

#include "data/connlog/connection_log.h"
#include "l10n_catalogue.h"

namespace orlind::app {

QString permissionName(AppPermission p) {
  switch (p) {
    case AppPermission::microphone:
      return QStringLiteral("microphone");
    case AppPermission::camera:
      return QStringLiteral("camera");
    case AppPermission::notifications:
      return QStringLiteral("notifications");
  }
  return {};
}

QString permissionStateName(AppPermissionState s) {
  switch (s) {
    case AppPermissionState::granted:
      return QStringLiteral("granted");
    case AppPermissionState::denied:
      return QStringLiteral("denied");
    case AppPermissionState::blocked:
      return QStringLiteral("blocked");
  }
  return {};
}

// Compares against permissionName, so the two directions cannot drift apart. The match is exact:
// "Camera" gives none. A new permission must be added to this list as well.
std::optional<AppPermission> permissionFromName(const QString& name) {
  for (AppPermission p : {AppPermission::microphone, AppPermission::camera, AppPermission::notifications}) {
    if (permissionName(p) == name) return p;
  }
  return std::nullopt;
}

std::map<AppPermission, AppPermissionState> GrantedAppPermissions::request(const std::vector<AppPermission>& asked) {
  std::map<AppPermission, AppPermissionState> answer;
  // A permission asked for twice still gives one entry, as the map is keyed by it.
  for (AppPermission p : asked) answer[p] = AppPermissionState::granted;
  return answer;
}

QString permissionOffTextKey(AppPermission p) {
  return p == AppPermission::camera ? QStringLiteral("permissionCameraOff") : QStringLiteral("permissionMicOff");
}

QString permissionBlockedText(const L10n& l10n) {
  return l10n.permissionMicBlockedDesktop();
}

bool ensurePermission(const PermissionAsk& ask, AppPermission p, const QString& purpose) {
  // Without a service the answer is no, and nothing is logged.
  if (!ask.permissions) return false;
  auto log = [&](AppPermissionState s, const QString& why) {
    if (ask.connLog) {
      ask.connLog(QStringLiteral("perm"),
                  {{"what", permissionName(p)}, {"state", permissionStateName(s)}, {"for", why}});
    }
  };
  const AppPermissionState state = ask.permissions->status(p);
  log(state, purpose);
  switch (state) {
    case AppPermissionState::granted:
      return true;
    case AppPermissionState::blocked:
      // Asking would change nothing here, so this returns before the request and without the
      // permission-off message.
      ask.permissions->openSettings();
      return false;
    case AppPermissionState::denied:
      break;
  }
  const auto answer = ask.permissions->request({p});
  const auto it = answer.find(p);
  const AppPermissionState now = it == answer.end() ? AppPermissionState::denied : it->second;
  // One call can log two events: for purpose "call", first "call" with the state found, then
  // "call/asked" with the answer.
  log(now, purpose + QStringLiteral("/asked"));
  if (now == AppPermissionState::granted) return true;
  // A screen that closed while the person was being asked gets no message. An answer of blocked
  // also ends here, and does not open the settings.
  if ((!ask.mounted || ask.mounted()) && ask.showOff) ask.showOff(p);
  return false;
}

AppPermissionsHolder::AppPermissionsHolder(std::unique_ptr<AppPermissions> permissions, QObject* parent)
    : QObject(parent), _permissions(std::move(permissions)) {
  _watch.look();
}

bool AppPermissionsHolder::ensure(AppPermission p, const QString& purpose, std::function<bool()> mounted) {
  PermissionAsk ask;
  ask.permissions = _permissions.get();
  ask.connLog = _connLog;
  ask.mounted = std::move(mounted);
  // Capturing `this` is enough, as ensurePermission calls it before returning and does not keep
  // it.
  ask.showOff = [this](AppPermission off) { showPermissionOff(off); };
  return ensurePermission(ask, p, purpose);
}

bool AppPermissionsHolder::ensure(const QString& permission, const QString& purpose) {
  const auto p = permissionFromName(permission);
  // An unknown name is refused before the service is reached, so it leaves no log entry.
  return p ? ensure(*p, purpose) : false;
}

void AppPermissionsHolder::showPermissionOff(AppPermission p) {
  _off = p;
  // If the camera is refused twice while the message is up, offShown and the text key stay the
  // same; only the serial moves, say from 1 to 2, and marks the second message as new.
  ++_offSerial;
  _watch.signalChanges();
}

void AppPermissionsHolder::dismissPermissionOff() {
  // With no message up there is nothing to signal. The serial is left alone, since it counts
  // messages shown.
  if (!_off) return;
  _off.reset();
  _watch.signalChanges();
}

void AppPermissionsHolder::openSettings() { _permissions->openSettings(); }

const Provider<AppPermissionsHolder> appPermissionsProvider{
    "appPermissionsProvider",
    [](ProviderScope&) {
      auto holder = std::make_unique<AppPermissionsHolder>(std::make_unique<GrantedAppPermissions>());
      // Without this the checks would run the same but log nothing, since an empty log function is
      // skipped.
      holder->setConnLog(connLog);
      return holder;
    }};

}  // namespace orlind::app
