#pragma once

// The names every screen of every module reads, as types of Orlind.Base, the module of the
// data floor, the lowest with QML names: the modules of the floors above import it. The
// classes of the floors below, which have no module of their own, are marked here.

#include <QtQml/qqml.h>

#include "shell/app_lock.h"
#include "shell/in_app_banner.h"
#include "shell/layout.h"
#include "shell/overlay_guard.h"
#include "shell/phone_format.h"
#include "shell/screen_spares.h"
#include "shell/secure_screen.h"
#include "shell/settings.h"
#include "data/account_keyring.h"
#include "data/app_lock_recovery.h"
#include "data/media/app_permissions.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "data/voice/video_note_camera_gst.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

// The catalogue as the singleton L10n: QML would build a default-constructible type itself,
// where the engine's instance is the one exposed to it.
struct L10nSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::L10nQml)
  QML_NAMED_ELEMENT(L10n)
  QML_SINGLETON

 public:
  static L10nQml* create(QQmlEngine* engine, QJSEngine* js) { return L10nQml::create(engine, js); }
};

// The spares of the engine's window, made with the engine (ScreenSpares::create).
struct ScreenSparesSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::ScreenSpares)
  QML_NAMED_ELEMENT(ScreenSpares)
  QML_SINGLETON
};

// The phone numbers' forms, for every screen that shows a number (chats, calls, contacts,
// the secretary).
struct PhoneFormatSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::PhoneFormat)
  QML_NAMED_ELEMENT(PhoneFormat)
  QML_SINGLETON
};

// The holders QML reads through AppWide's properties and the features' (the lock screen's
// way back in, SafetyState's): known to QML by their properties, never made by it.
struct AppLockRecoveryForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::AppLockRecovery)
  QML_ANONYMOUS
};
struct AppLockControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::AppLockController)
  QML_ANONYMOUS
};
struct InAppBannerNotifierForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::InAppBannerNotifier)
  QML_ANONYMOUS
};
struct ChatListWidthNotifierForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ChatListWidthNotifier)
  QML_ANONYMOUS
};
struct OverlayGuardForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::OverlayGuard)
  QML_ANONYMOUS
};
struct SecureDemandForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::SecureDemand)
  QML_ANONYMOUS
};
struct SettingsNotifierForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::SettingsNotifier)
  QML_ANONYMOUS
};
struct PendingFlagNotifierForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::PendingFlagNotifier)
  QML_ANONYMOUS
};
struct AccountKeyringForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::AccountKeyring)
  QML_ANONYMOUS
};
struct AppPermissionsHolderForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::AppPermissionsHolder)
  QML_ANONYMOUS
};
struct AppRouterForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::AppRouter)
  QML_ANONYMOUS
};
struct SelfTestStateForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::SelfTestState)
  QML_ANONYMOUS
};
struct VideoNoteRecordingSupportForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::VideoNoteRecordingSupport)
  QML_ANONYMOUS
};

}  // namespace orlind::app
