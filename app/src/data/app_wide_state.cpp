/*
 * Gives QML the app-wide holders as properties that are looked up in the anchor's scope at each
 * read, so no holder is cached or owned here. A table pairs each provider's key with the change
 * signal of its property, and the constructor hands that table to followHolders, which does the
 * signalling.
 */
#include "app_wide_state.h"

#include <vector>

#include "shell/app_lock.h"
#include "shell/in_app_banner.h"
#include "shell/layout.h"
#include "shell/overlay_guard.h"
#include "shell/secure_syncs.h"
#include "shell/settings.h"
#include "shell/state/holder_signals.h"
#include "shell/state/scope_anchor.h"
#include "data/account_security.h"
#include "data/signed_out_notice.h"
#include "data/account_keyring.h"
#include "data/media/app_permissions.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "data/voice/video_note_camera_gst.h"
#include "design/appearance.h"
#include "design/emoji_recents.h"
#include "design/motion.h"

namespace orlind::app {

namespace {

// Each row must pair the provider its property's getter reads with that property's own signal.
// With a row missing, the getter would still answer, but a QML binding that first read null would
// not be told of the holder made later. A new property therefore needs a row here, a getter below
// and its declaration in the header.
const std::vector<HolderSignal<AppWideState>>& holderSignals() {
  // Built on the first call, so the keys are not read during static initialisation, when providers
  // defined in other source files may not be constructed yet.
  static const std::vector<HolderSignal<AppWideState>> kSignals{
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
  return kSignals;
}

}  // namespace

// The anchor is held by a QPointer, which turns null by itself if the anchor is destroyed first.
AppWideState::AppWideState(ScopeAnchor& anchor, QObject* parent) : QObject(parent), _anchor(&anchor) {
  followHolders(anchor, this, &holderSignals);
}

// The QML engine makes the singleton through this factory because the constructor needs an anchor.
// Qt prefers a default constructor where there is one, so adding one would bypass this.
AppWideState* AppWideState::create(QQmlEngine* engine, QJSEngine*) { return engineHolders<AppWideState>(*engine); }

// C++ callers must expect null from these getters too, as madeHolder does not make a holder that
// is not there yet.
AppRouter* AppWideState::router() const { return madeHolder(_anchor, routerProvider); }
SettingsNotifier* AppWideState::settings() const { return madeHolder(_anchor, settingsProvider); }
PendingFlagNotifier* AppWideState::profileSetupPending() const { return madeHolder(_anchor, profileSetupPendingProvider); }
ChatListWidthNotifier* AppWideState::chatListWidth() const { return madeHolder(_anchor, chatListWidthProvider); }
AppLockController* AppWideState::appLock() const { return madeHolder(_anchor, appLockProvider); }
AccountKeyring* AppWideState::accountKeyring() const { return madeHolder(_anchor, accountKeyringProvider); }
AccountSecurityNotifier* AppWideState::accountSecurity() const { return madeHolder(_anchor, accountSecurityProvider); }
AppPermissionsHolder* AppWideState::appPermissions() const { return madeHolder(_anchor, appPermissionsProvider); }
InAppBannerNotifier* AppWideState::inAppBanner() const { return madeHolder(_anchor, inAppBannerProvider); }
OverlayGuard* AppWideState::overlayGuard() const { return madeHolder(_anchor, overlayGuardProvider); }
SecureDemand* AppWideState::secureDemand() const { return madeHolder(_anchor, secureDemandProvider); }
SelfTestState* AppWideState::selfTest() const { return madeHolder(_anchor, selfTestProvider); }
AppearanceNotifier* AppWideState::appearance() const { return madeHolder(_anchor, appearanceProvider); }
MotionNotifier* AppWideState::motionEnabled() const { return madeHolder(_anchor, motionEnabledProvider); }
// A holder that is not null does not mean a camera can record: that answer is inside it.
VideoNoteRecordingSupport* AppWideState::videoNoteRecording() const {
  return madeHolder(_anchor, videoNoteRecordingSupportedProvider);
}
EmojiRecents* AppWideState::emojiRecents() const { return madeHolder(_anchor, emojiRecentsProvider); }
SignedOutNoticeNotifier* AppWideState::signedOutNotice() const { return madeHolder(_anchor, signedOutNoticeProvider); }

}  // namespace orlind::app
