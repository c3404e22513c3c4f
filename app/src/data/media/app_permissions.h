#pragma once

// Platform permissions: the camera, the microphone and notifications. Screens
// ask through `ensurePermission`, which logs what it found, asks the person
// when the platform still may, and says so in the permission-off message when
// the answer stays no. This desktop has no permission service of its own: its
// form grants everything and has no settings page to open, so the rules run
// and never refuse.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/state/provider.h"

namespace orlind::app {

class L10n;

enum class AppPermission { microphone, camera, notifications };
// `denied` may still be asked; `blocked` only the system's settings can change.
enum class AppPermissionState { granted, denied, blocked };

QString permissionName(AppPermission p);
QString permissionStateName(AppPermissionState s);
// "camera", "microphone" or "notifications"; none for any other text.
std::optional<AppPermission> permissionFromName(const QString& name);

class AppPermissions {
 public:
  virtual ~AppPermissions() = default;
  virtual AppPermissionState status(AppPermission p) = 0;
  // A permission the answer leaves out counts as denied for the caller.
  virtual std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>& asked) = 0;
  // Opens the system's settings for this app, where the platform has them.
  virtual void openSettings() = 0;
};

class GrantedAppPermissions final : public AppPermissions {
 public:
  AppPermissionState status(AppPermission) override { return AppPermissionState::granted; }
  std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>& asked) override;
  void openSettings() override {}
};

// The permission-off message: its catalogue key and the message's key text.
inline constexpr const char* kPermissionOffKey = "permission-off";
inline constexpr int kPermissionOffMs = 3000;
QString permissionOffTextKey(AppPermission p);
// The text a screen shows where only the system's settings can give the microphone back.
QString permissionBlockedText(const L10n& l10n);

// What `ensurePermission` reaches besides the permission service.
struct PermissionAsk {
  AppPermissions* permissions = nullptr;
  // A connection-log event ("perm" with "what", "state" and "for"); may be empty.
  std::function<void(const QString& kind, const QVariantMap& fields)> connLog;
  // Whether the asking screen is still shown; empty counts as shown.
  std::function<bool()> mounted;
  // Shows the permission-off message for a permission; may be empty.
  std::function<void(AppPermission)> showOff;
};

// True when the permission is granted, asking the person once when it may be
// asked; a blocked one opens the system's settings and answers false silently.
bool ensurePermission(const PermissionAsk& ask, AppPermission p, const QString& purpose);

// The app-wide permission service and the permission-off message shown over
// every screen (the root view draws it).
class AppPermissionsHolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool offShown READ offShown NOTIFY offShownChanged)
  Q_PROPERTY(QString offTextKey READ offTextKey NOTIFY offTextKeyChanged)
  Q_PROPERTY(int offSerial READ offSerial NOTIFY offSerialChanged)

 public:
  explicit AppPermissionsHolder(std::unique_ptr<AppPermissions> permissions, QObject* parent = nullptr);

  AppPermissions& permissions() { return *_permissions; }
  void setConnLog(std::function<void(const QString&, const QVariantMap&)> log) { _connLog = std::move(log); }

  // `mounted` as in PermissionAsk.
  bool ensure(AppPermission p, const QString& purpose, std::function<bool()> mounted = {});
  // For screens: an unknown permission name is refused.
  Q_INVOKABLE bool ensure(const QString& permission, const QString& purpose);

  // Replaces the message shown now, if any; each message is a new one (`offSerial`).
  void showPermissionOff(AppPermission p);
  Q_INVOKABLE void dismissPermissionOff();
  // The message's Settings action.
  Q_INVOKABLE void openSettings();

  bool offShown() const { return _off.has_value(); }
  QString offTextKey() const { return _off ? permissionOffTextKey(*_off) : QString(); }
  int offSerial() const { return _offSerial; }

 signals:
  void offShownChanged();
  void offTextKeyChanged();
  void offSerialChanged();

 private:
  std::unique_ptr<AppPermissions> _permissions;
  std::function<void(const QString&, const QVariantMap&)> _connLog;
  std::optional<AppPermission> _off;
  int _offSerial = 0;
  PropertyWatch _watch{this};
};

// `GrantedAppPermissions` whatever the environment.
extern const Provider<AppPermissionsHolder> appPermissionsProvider;

}  // namespace orlind::app
