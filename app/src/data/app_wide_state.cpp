#include "app_wide_state.h"

#include <QQmlEngine>
#include <vector>

#include "core/app_lock.h"
#include "core/in_app_banner.h"
#include "core/layout.h"
#include "core/overlay_guard.h"
#include "core/secure_syncs.h"
#include "core/settings.h"
#include "core/state/scope_anchor.h"
#include "core/state/scope_of.h"
#include "data/account/account_security.h"
#include "data/account/signed_out_notice.h"
#include "data/account_keyring.h"
#include "data/app_permissions.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "data/voice/video_note_camera_gst.h"
#include "design/appearance.h"
#include "design/emoji_recents.h"
#include "design/motion.h"

namespace orlind::app {

namespace {

template <class T>
T* made(const QPointer<ScopeAnchor>& anchor, const Provider<T>& p) {
  return madeHolder(anchor ? anchor->scope() : nullptr, p);
}

}  // namespace

AppWideState::AppWideState(ScopeAnchor& anchor, QObject* parent) : QObject(parent), _anchor(&anchor) {
  connect(&anchor, &ScopeAnchor::holderChanged, this, &AppWideState::holderChanged);
  connect(&anchor, &ScopeAnchor::scopeChanged, this, &AppWideState::scopeChanged);
}

AppWideState* AppWideState::create(QQmlEngine* engine, QJSEngine*) {
  // The engine owns its instance: it goes with the engine, not with the scope.
  auto* state = new AppWideState(ScopeAnchor::of(*engine));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

AppRouter* AppWideState::router() const { return made(_anchor, routerProvider); }
SettingsNotifier* AppWideState::settings() const { return made(_anchor, settingsProvider); }
PendingFlagNotifier* AppWideState::profileSetupPending() const { return made(_anchor, profileSetupPendingProvider); }
ChatListWidthNotifier* AppWideState::chatListWidth() const { return made(_anchor, chatListWidthProvider); }
AppLockController* AppWideState::appLock() const { return made(_anchor, appLockProvider); }
AccountKeyring* AppWideState::accountKeyring() const { return made(_anchor, accountKeyringProvider); }
AccountSecurityNotifier* AppWideState::accountSecurity() const { return made(_anchor, accountSecurityProvider); }
AppPermissionsHolder* AppWideState::appPermissions() const { return made(_anchor, appPermissionsProvider); }
InAppBannerNotifier* AppWideState::inAppBanner() const { return made(_anchor, inAppBannerProvider); }
OverlayGuard* AppWideState::overlayGuard() const { return made(_anchor, overlayGuardProvider); }
SecureDemand* AppWideState::secureDemand() const { return made(_anchor, secureDemandProvider); }
SelfTestState* AppWideState::selfTest() const { return made(_anchor, selfTestProvider); }
AppearanceNotifier* AppWideState::appearance() const { return made(_anchor, appearanceProvider); }
MotionNotifier* AppWideState::motionEnabled() const { return made(_anchor, motionEnabledProvider); }
VideoNoteRecordingSupport* AppWideState::videoNoteRecording() const {
  return made(_anchor, videoNoteRecordingSupportedProvider);
}
EmojiRecents* AppWideState::emojiRecents() const { return made(_anchor, emojiRecentsProvider); }
SignedOutNoticeNotifier* AppWideState::signedOutNotice() const { return made(_anchor, signedOutNoticeProvider); }

namespace {

struct Notify {
  ProviderKey provider;
  void (AppWideState::*signal)();
};

// Built on first use: the providers are other files' statics.
const std::vector<Notify>& notifies() {
  static const std::vector<Notify> kNotify{
      {routerProvider.key(), &AppWideState::routerChanged},
      {settingsProvider.key(), &AppWideState::settingsChanged},
      {profileSetupPendingProvider.key(), &AppWideState::profileSetupPendingChanged},
      {chatListWidthProvider.key(), &AppWideState::chatListWidthChanged},
      {appLockProvider.key(), &AppWideState::appLockChanged},
      {accountKeyringProvider.key(), &AppWideState::accountKeyringChanged},
      {accountSecurityProvider.key(), &AppWideState::accountSecurityChanged},
      {appPermissionsProvider.key(), &AppWideState::appPermissionsChanged},
      {inAppBannerProvider.key(), &AppWideState::inAppBannerChanged},
      {overlayGuardProvider.key(), &AppWideState::overlayGuardChanged},
      {secureDemandProvider.key(), &AppWideState::secureDemandChanged},
      {selfTestProvider.key(), &AppWideState::selfTestChanged},
      {appearanceProvider.key(), &AppWideState::appearanceChanged},
      {motionEnabledProvider.key(), &AppWideState::motionEnabledChanged},
      {videoNoteRecordingSupportedProvider.key(), &AppWideState::videoNoteRecordingChanged},
      {emojiRecentsProvider.key(), &AppWideState::emojiRecentsChanged},
      {signedOutNoticeProvider.key(), &AppWideState::signedOutNoticeChanged},
  };
  return kNotify;
}

}  // namespace

void AppWideState::holderChanged(const void* provider) {
  for (const Notify& n : notifies()) {
    if (n.provider == provider) emit(this->*n.signal)();
  }
}

void AppWideState::scopeChanged() {
  for (const Notify& n : notifies()) emit(this->*n.signal)();
}

}  // namespace orlind::app
