#pragma once

// The classes of the floors below the App that QML reaches as types of Orlind.App: they
// are marked here, where the module is, since a floor below has no module of its own.

#include <QtQml/qqml.h>

#include "core/app_lock.h"
#include "core/in_app_banner.h"
#include "core/layout.h"
#include "core/overlay_guard.h"
#include "core/screen_spares.h"
#include "core/secure_screen.h"
#include "core/settings.h"
#include "data/account_keyring.h"
#include "data/app_lock_recovery.h"
#include "data/app_permissions.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "data/voice/video_note_camera_gst.h"
#include "features/backup/backup_give_page.h"
#include "features/backup/backup_restore_page.h"
#include "features/calls/call_host.h"
#include "features/contacts/contacts_controller.h"
#include "features/secretary/secretary_chat_voice.h"
#include "services/claude_agent_page.h"

namespace orlind::app {

// The spares of the engine's window, made with the engine (ScreenSpares::create).
struct ScreenSparesSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::ScreenSpares)
  QML_NAMED_ELEMENT(ScreenSpares)
  QML_SINGLETON
};

// The pages QML makes by name.
struct ClaudeAgentPageModelForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ClaudeAgentPageModel)
  QML_NAMED_ELEMENT(ClaudeAgentPageModel)
};
struct BackupGivePageControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupGivePageController)
  QML_NAMED_ELEMENT(BackupGivePageController)
};
struct BackupGiveOfferForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupGiveOffer)
  QML_NAMED_ELEMENT(BackupGiveOffer)
};
struct BackupHandoffScanStateForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupHandoffScanState)
  QML_NAMED_ELEMENT(BackupHandoffScanState)
  QML_UNCREATABLE("made by its page")
};
struct BackupRestorePageControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupRestorePageController)
  QML_NAMED_ELEMENT(BackupRestorePageController)
};
struct ContactsControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ContactsController)
  QML_NAMED_ELEMENT(ContactsController)
};
struct SecretaryChatVoiceForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::SecretaryChatVoice)
  QML_NAMED_ELEMENT(SecretaryChatVoice)
};

// The holders QML reads through AppState's properties: known to QML by their properties,
// never made by it.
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
struct ShellRulesForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ShellRules)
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
struct AppLockRecoveryForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::AppLockRecovery)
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
struct CallHostModelForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::calls::CallHostModel)
  QML_ANONYMOUS
};

}  // namespace orlind::app
