#pragma once

// The app's holders as QML sees them: one singleton of typed properties.
//
//   import Orlind.App
//   AppState.router.openAppLock()
//
// A property is the holder the engine's scope has made, or null until the scope
// makes it; its signal follows the holder's making and disposal. Reading a
// property never makes a holder: what makes the holders is the app's C++.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("data/router.h")
Q_MOC_INCLUDE("core/settings.h")
Q_MOC_INCLUDE("app.h")
Q_MOC_INCLUDE("core/layout.h")
Q_MOC_INCLUDE("core/app_lock.h")
Q_MOC_INCLUDE("data/app_lock_recovery.h")
Q_MOC_INCLUDE("data/account_keyring.h")
Q_MOC_INCLUDE("data/app_permissions.h")
Q_MOC_INCLUDE("core/in_app_banner.h")
Q_MOC_INCLUDE("core/overlay_guard.h")
Q_MOC_INCLUDE("core/secure_syncs.h")
Q_MOC_INCLUDE("data/self_test_state.h")
Q_MOC_INCLUDE("design/appearance.h")
Q_MOC_INCLUDE("design/motion.h")
Q_MOC_INCLUDE("data/voice/video_note_camera_gst.h")
Q_MOC_INCLUDE("design/emoji_recents.h")
Q_MOC_INCLUDE("data/account/signed_out_notice.h")
Q_MOC_INCLUDE("data/account/account_security.h")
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
Q_MOC_INCLUDE("ai/secretary/live_card.h")

namespace orlind::app {

class ProviderScope;
class ScopeAnchor;

class AppLockController;
class AppLockRecovery;
class AccountKeyring;
class AccountSecurityAlerts;
class AccountSecurityNotifier;
class AppPermissionsHolder;
class AppRouter;
class AppearanceNotifier;
class AvatarCropHost;
class ChatListWidthNotifier;
class ChatSearchRequest;
class InAppBannerNotifier;
class MeetingAssistantsView;
class MotionNotifier;
class VideoNoteRecordingSupport;
class EmojiRecents;
class OrlindApp;
class OverlayGuard;
class PendingFlagNotifier;
class ProfileFormServices;
class ProfileViewServices;
class SafetyScreenServices;
class SafetyServices;
class SecureDemand;
class SelfTestState;
class SettingsNotifier;
class ShellRules;
class SignedOutNoticeNotifier;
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

  Q_PROPERTY(orlind::app::AppRouter* router READ router NOTIFY routerChanged)
  Q_PROPERTY(orlind::app::SettingsNotifier* settings READ settings NOTIFY settingsChanged)
  Q_PROPERTY(orlind::app::PendingFlagNotifier* profileSetupPending READ profileSetupPending NOTIFY profileSetupPendingChanged)
  Q_PROPERTY(orlind::app::OrlindApp* app READ app NOTIFY appChanged)
  Q_PROPERTY(orlind::app::ShellRules* shellRules READ shellRules NOTIFY shellRulesChanged)
  Q_PROPERTY(orlind::app::ChatListWidthNotifier* chatListWidth READ chatListWidth NOTIFY chatListWidthChanged)
  Q_PROPERTY(orlind::app::AppLockController* appLock READ appLock NOTIFY appLockChanged)
  Q_PROPERTY(orlind::app::AppLockRecovery* appLockRecovery READ appLockRecovery NOTIFY appLockRecoveryChanged)
  Q_PROPERTY(
      orlind::app::AccountKeyring* accountKeyring READ accountKeyring NOTIFY accountKeyringChanged)
  Q_PROPERTY(orlind::app::AccountSecurityNotifier* accountSecurity READ accountSecurity NOTIFY accountSecurityChanged)
  Q_PROPERTY(orlind::app::AccountSecurityAlerts* accountSecurityAlerts READ accountSecurityAlerts NOTIFY accountSecurityAlertsChanged)
  Q_PROPERTY(orlind::app::AppPermissionsHolder* appPermissions READ appPermissions NOTIFY appPermissionsChanged)
  Q_PROPERTY(orlind::app::InAppBannerNotifier* inAppBanner READ inAppBanner NOTIFY inAppBannerChanged)
  Q_PROPERTY(orlind::app::OverlayGuard* overlayGuard READ overlayGuard NOTIFY overlayGuardChanged)
  Q_PROPERTY(orlind::app::SecureDemand* secureDemand READ secureDemand NOTIFY secureDemandChanged)
  Q_PROPERTY(orlind::app::SelfTestState* selfTest READ selfTest NOTIFY selfTestChanged)
  Q_PROPERTY(orlind::app::AppearanceNotifier* appearance READ appearance NOTIFY appearanceChanged)
  Q_PROPERTY(orlind::app::MotionNotifier* motionEnabled READ motionEnabled NOTIFY motionEnabledChanged)
  Q_PROPERTY(orlind::app::VideoNoteRecordingSupport* videoNoteRecording READ videoNoteRecording NOTIFY videoNoteRecordingChanged)
  Q_PROPERTY(orlind::app::EmojiRecents* emojiRecents READ emojiRecents NOTIFY emojiRecentsChanged)
  Q_PROPERTY(orlind::app::SignedOutNoticeNotifier* signedOutNotice READ signedOutNotice NOTIFY signedOutNoticeChanged)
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

  AppRouter* router() const;
  SettingsNotifier* settings() const;
  PendingFlagNotifier* profileSetupPending() const;
  OrlindApp* app() const;
  ShellRules* shellRules() const;
  ChatListWidthNotifier* chatListWidth() const;
  AppLockController* appLock() const;
  AppLockRecovery* appLockRecovery() const;
  AccountKeyring* accountKeyring() const;
  AccountSecurityNotifier* accountSecurity() const;
  AccountSecurityAlerts* accountSecurityAlerts() const;
  AppPermissionsHolder* appPermissions() const;
  InAppBannerNotifier* inAppBanner() const;
  OverlayGuard* overlayGuard() const;
  SecureDemand* secureDemand() const;
  SelfTestState* selfTest() const;
  AppearanceNotifier* appearance() const;
  MotionNotifier* motionEnabled() const;
  // Whether a camera can record video notes (its `supported`).
  VideoNoteRecordingSupport* videoNoteRecording() const;
  EmojiRecents* emojiRecents() const;
  SignedOutNoticeNotifier* signedOutNotice() const;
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
  void routerChanged();
  void settingsChanged();
  void profileSetupPendingChanged();
  void appChanged();
  void shellRulesChanged();
  void chatListWidthChanged();
  void appLockChanged();
  void appLockRecoveryChanged();
  void accountKeyringChanged();
  void accountSecurityChanged();
  void accountSecurityAlertsChanged();
  void appPermissionsChanged();
  void inAppBannerChanged();
  void overlayGuardChanged();
  void secureDemandChanged();
  void selfTestChanged();
  void appearanceChanged();
  void motionEnabledChanged();
  void videoNoteRecordingChanged();
  void emojiRecentsChanged();
  void signedOutNoticeChanged();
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
  void holderChanged(const void* provider);  // the ProviderKey of a holder made or dropped
  void scopeChanged();

  QPointer<ScopeAnchor> _anchor;
};

// Makes the App module's QML modules (Orlind.App with AppState and L10n, and the features'
// Orlind.Design, Orlind.Controls, Orlind.Chats...) known to QML in this program. Their
// registrations are in static libraries, where the linker would drop them unless
// something refers to them: call this before QML first imports one of them.
void registerAppModule();

// Lets `engine` find the app's modules that hold QML files (Orlind.Controls,
// Orlind.Profile): their qmldir files sit in the resources at /<URI path>/.
void openAppModules(QQmlEngine& engine);

}  // namespace orlind::app
