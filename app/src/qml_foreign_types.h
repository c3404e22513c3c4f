#pragma once

// The classes of the floors below the App that QML reaches as types of Orlind.App: they
// are marked here, where the module is, since a floor below has no module of its own.

#include <QtQml/qqml.h>

#include "shell/layout.h"
#include "features/onboarding/backup_give_page.h"
#include "features/onboarding/backup_restore_page.h"
#include "call_host.h"
#include "features/secretary/secretary_chat_voice.h"

namespace orlind::app {


// The pages QML makes by name.
struct BackupGivePageControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupGivePageController)
  QML_NAMED_ELEMENT(BackupGivePageController)
};
struct BackupRestorePageControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupRestorePageController)
  QML_NAMED_ELEMENT(BackupRestorePageController)
};
struct SecretaryChatVoiceForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::SecretaryChatVoice)
  QML_NAMED_ELEMENT(SecretaryChatVoice)
};

// The holders QML reads through AppState's properties: known to QML by their properties,
// never made by it.
struct ShellRulesForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ShellRules)
  QML_ANONYMOUS
};
struct CallHostModelForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::calls::CallHostModel)
  QML_ANONYMOUS
};

}  // namespace orlind::app
