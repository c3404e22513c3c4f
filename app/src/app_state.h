#pragma once

// The holders of the features and of the app's frame as QML sees them: one singleton of
// typed properties in the top module. The app-wide holders (the router, the settings...)
// are AppWide's, in Orlind.Base.
//
//   import Orlind.App
//   AppState.callHost.back()
//
// A property is the holder the engine's scope has made, or null until the scope
// makes it; its signal follows the holder's making and disposal. Reading a property
// never makes a holder: what makes the holders is the app's C++.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("app.h")
Q_MOC_INCLUDE("shell/layout.h")
Q_MOC_INCLUDE("data/app_lock_recovery.h")
Q_MOC_INCLUDE("features/settings/account_security_alerts.h")
Q_MOC_INCLUDE("features/chats/contact_profile.h")
Q_MOC_INCLUDE("features/profile/avatar_crop_host.h")
Q_MOC_INCLUDE("features/profile/profile_page.h")
Q_MOC_INCLUDE("features/profile/profile_photo_values.h")
Q_MOC_INCLUDE("features/safety/peer_trust.h")
Q_MOC_INCLUDE("features/safety/safety_screens.h")
Q_MOC_INCLUDE("features/calls/call_host.h")
Q_MOC_INCLUDE("calls/call_debug_tools.h")
Q_MOC_INCLUDE("calls/call_test.h")
Q_MOC_INCLUDE("calls/group/ui/group_call_view.h")
Q_MOC_INCLUDE("calls/recent_calls.h")
Q_MOC_INCLUDE("features/meetings/meeting_assistants_view.h")
Q_MOC_INCLUDE("secretary/live_card.h")

namespace orlind::app {

class ProviderScope;
class ScopeAnchor;

class AppLockRecovery;
class AccountSecurityAlerts;
class AvatarCropHost;
class ChatSearchRequest;
class MeetingAssistantsView;
class OrlindApp;
class ProfileFormServices;
class ProfileViewServices;
class SafetyScreenServices;
class SafetyServices;
class ShellRules;
namespace calls {
class CallDebugTools;
class CallHostModel;
class CallTestModel;
class GroupCallViewModel;
class RecentCallsModel;
}  // namespace calls
namespace secretary {
class SecretaryLiveModel;
}  // namespace secretary

class AppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(orlind::app::OrlindApp* app READ app NOTIFY appChanged)
  Q_PROPERTY(orlind::app::ShellRules* shellRules READ shellRules NOTIFY shellRulesChanged)
  Q_PROPERTY(orlind::app::AppLockRecovery* appLockRecovery READ appLockRecovery NOTIFY appLockRecoveryChanged)
  Q_PROPERTY(orlind::app::AccountSecurityAlerts* accountSecurityAlerts READ accountSecurityAlerts NOTIFY accountSecurityAlertsChanged)
  Q_PROPERTY(orlind::app::ChatSearchRequest* chatSearchRequest READ chatSearchRequest NOTIFY chatSearchRequestChanged)
  Q_PROPERTY(orlind::app::AvatarCropHost* avatarCropHost READ avatarCropHost NOTIFY avatarCropHostChanged)
  Q_PROPERTY(orlind::app::ProfileFormServices* profileFormServices READ profileFormServices NOTIFY profileFormServicesChanged)
  Q_PROPERTY(orlind::app::ProfileViewServices* profileViewServices READ profileViewServices NOTIFY profileViewServicesChanged)
  Q_PROPERTY(orlind::app::SafetyServices* safetyServices READ safetyServices NOTIFY safetyServicesChanged)
  Q_PROPERTY(orlind::app::SafetyScreenServices* safetyScreenServices READ safetyScreenServices NOTIFY safetyScreenServicesChanged)
  Q_PROPERTY(orlind::app::calls::CallHostModel* callHost READ callHost NOTIFY callHostChanged)
  Q_PROPERTY(orlind::app::calls::CallDebugTools* callDebugTools READ callDebugTools NOTIFY callDebugToolsChanged)
  Q_PROPERTY(orlind::app::calls::CallTestModel* callTest READ callTest NOTIFY callTestChanged)
  Q_PROPERTY(orlind::app::calls::RecentCallsModel* recentCalls READ recentCalls NOTIFY recentCallsChanged)
  Q_PROPERTY(orlind::app::secretary::SecretaryLiveModel* secretaryLive READ secretaryLive NOTIFY secretaryLiveChanged)
  Q_PROPERTY(orlind::app::MeetingAssistantsView* meetingAssistants READ meetingAssistants NOTIFY meetingAssistantsChanged)
  // The group call as its host, page and banners read it.
  Q_PROPERTY(orlind::app::calls::GroupCallViewModel* groupCall READ groupCall NOTIFY groupCallChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit AppState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it (ProviderScope::exposeTo);
  // every property is null while none is.
  static AppState* create(QQmlEngine* engine, QJSEngine*);

  OrlindApp* app() const;
  ShellRules* shellRules() const;
  AppLockRecovery* appLockRecovery() const;
  AccountSecurityAlerts* accountSecurityAlerts() const;
  ChatSearchRequest* chatSearchRequest() const;
  AvatarCropHost* avatarCropHost() const;
  ProfileFormServices* profileFormServices() const;
  ProfileViewServices* profileViewServices() const;
  SafetyServices* safetyServices() const;
  SafetyScreenServices* safetyScreenServices() const;
  calls::CallHostModel* callHost() const;
  calls::CallDebugTools* callDebugTools() const;
  calls::CallTestModel* callTest() const;
  calls::RecentCallsModel* recentCalls() const;
  secretary::SecretaryLiveModel* secretaryLive() const;
  MeetingAssistantsView* meetingAssistants() const;
  calls::GroupCallViewModel* groupCall() const;

 signals:
  void appChanged();
  void shellRulesChanged();
  void appLockRecoveryChanged();
  void accountSecurityAlertsChanged();
  void chatSearchRequestChanged();
  void avatarCropHostChanged();
  void profileFormServicesChanged();
  void profileViewServicesChanged();
  void safetyServicesChanged();
  void safetyScreenServicesChanged();
  void callHostChanged();
  void callDebugToolsChanged();
  void callTestChanged();
  void recentCallsChanged();
  void secretaryLiveChanged();
  void meetingAssistantsChanged();
  void groupCallChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

// Makes the App module's QML modules (Orlind.App with AppState, Orlind.Base with L10n and
// AppWide, and the features' Orlind.Design, Orlind.Controls, Orlind.Chats...) known to QML in this program. Their
// registrations are in static libraries, where the linker would drop them unless
// something refers to them: call this before QML first imports one of them.
void registerAppModule();

// Lets `engine` find the app's modules that hold QML files (Orlind.Controls,
// Orlind.Profile): their qmldir files sit in the resources at /<URI path>/.
void openAppModules(QQmlEngine& engine);

}  // namespace orlind::app
