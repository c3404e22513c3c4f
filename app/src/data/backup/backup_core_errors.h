#pragma once

// How the core's answer to a restore becomes the restore's typed failure.

#include "bridge/runtime/result.h"
#include "data/backup/backup_engine.h"
#include "orlind_bridge_gen/records/messenger_error.h"

namespace orlind::app {

// The core's own kind for a damaged archive, and nothing else, is a damaged backup; the words
// of the text decide nothing. The text stays the call's error text.
BackupRestoreError backupRestoreErrorOf(const bridge::CallError<bridge::MessengerError>& error);

}  // namespace orlind::app
