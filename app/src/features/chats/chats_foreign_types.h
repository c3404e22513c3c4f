#pragma once

// The classes of the features below the chats that the chats' QML names, as types of
// Orlind.Chats: the features below have no module of their own.

#include <QtQml/qqml.h>

#include "features/chat_list/contacts_controller.h"
#include "features/onboarding/backup_restore_page.h"

namespace orlind::app {

// The scan of a backup's hand-off code, shown in the chat list's banner and on the restore
// page: made by its page, never by QML.
struct BackupHandoffScanStateForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::BackupHandoffScanState)
  QML_NAMED_ELEMENT(BackupHandoffScanState)
  QML_UNCREATABLE("made by its page")
};

// The contacts page's list and filter, made by the page.
struct ContactsControllerForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::ContactsController)
  QML_NAMED_ELEMENT(ContactsController)
};

}  // namespace orlind::app
