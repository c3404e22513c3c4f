#pragma once

// The app-wide holders as QML sees them: one singleton of typed properties, in the lowest
// module, so a screen of any module reads them without the top module.
//
//   import Orlind.Base
//   AppWide.router.openAppLock()
//
// A feature's holders are its module's (ProfileState, SafetyState...), the frame's and the
// calls' AppState's, in the top module. A property is the holder the engine's scope has
// made, or null until the scope makes it; its signal follows the holder's making and
// disposal. Reading a property never makes a holder.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("data/router.h")
Q_MOC_INCLUDE("shell/settings.h")
Q_MOC_INCLUDE("shell/layout.h")
Q_MOC_INCLUDE("shell/app_lock.h")
Q_MOC_INCLUDE("data/account_keyring.h")
Q_MOC_INCLUDE("data/media/app_permissions.h")
Q_MOC_INCLUDE("shell/in_app_banner.h")
Q_MOC_INCLUDE("shell/overlay_guard.h")
Q_MOC_INCLUDE("shell/secure_syncs.h")
Q_MOC_INCLUDE("data/self_test_state.h")
Q_MOC_INCLUDE("design/appearance.h")
Q_MOC_INCLUDE("design/motion.h")
Q_MOC_INCLUDE("data/voice/video_note_camera_gst.h")
Q_MOC_INCLUDE("design/emoji_recents.h")
Q_MOC_INCLUDE("data/signed_out_notice.h")
Q_MOC_INCLUDE("data/account_security.h")

namespace orlind::app {

class ScopeAnchor;

class AccountKeyring;
class AccountSecurityNotifier;
class AppLockController;
class AppPermissionsHolder;
class AppRouter;
class AppearanceNotifier;
class ChatListWidthNotifier;
class EmojiRecents;
class InAppBannerNotifier;
class MotionNotifier;
class OverlayGuard;
class PendingFlagNotifier;
class SecureDemand;
class SelfTestState;
class SettingsNotifier;
class SignedOutNoticeNotifier;
class VideoNoteRecordingSupport;

class AppWideState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppWide)
  QML_SINGLETON

  Q_PROPERTY(orlind::app::AppRouter* router READ router NOTIFY routerChanged)
  Q_PROPERTY(orlind::app::SettingsNotifier* settings READ settings NOTIFY settingsChanged)
  Q_PROPERTY(orlind::app::PendingFlagNotifier* profileSetupPending READ profileSetupPending NOTIFY profileSetupPendingChanged)
  Q_PROPERTY(orlind::app::ChatListWidthNotifier* chatListWidth READ chatListWidth NOTIFY chatListWidthChanged)
  Q_PROPERTY(orlind::app::AppLockController* appLock READ appLock NOTIFY appLockChanged)
  Q_PROPERTY(
      orlind::app::AccountKeyring* accountKeyring READ accountKeyring NOTIFY accountKeyringChanged)
  Q_PROPERTY(orlind::app::AccountSecurityNotifier* accountSecurity READ accountSecurity NOTIFY accountSecurityChanged)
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

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit AppWideState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it (ProviderScope::exposeTo);
  // every property is null while none is.
  static AppWideState* create(QQmlEngine* engine, QJSEngine*);

  AppRouter* router() const;
  SettingsNotifier* settings() const;
  PendingFlagNotifier* profileSetupPending() const;
  ChatListWidthNotifier* chatListWidth() const;
  AppLockController* appLock() const;
  AccountKeyring* accountKeyring() const;
  AccountSecurityNotifier* accountSecurity() const;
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

 signals:
  void routerChanged();
  void settingsChanged();
  void profileSetupPendingChanged();
  void chatListWidthChanged();
  void appLockChanged();
  void accountKeyringChanged();
  void accountSecurityChanged();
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

 private:
  QPointer<ScopeAnchor> _anchor;
};

}  // namespace orlind::app
