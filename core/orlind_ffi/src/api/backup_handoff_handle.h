#pragma once

// The object behind a BackupHandoff handle: the giving side of one hand-off, shared with a
// step that may run on a pool thread while `cancel` or `qr_text` come from others. Releasing
// the last reference wipes what is left of its secrets and sends nothing.

#include <memory>

#include "messenger/facade/backup_keys.h"

namespace orlind::ffi::objects {

struct BackupHandoff {
  std::shared_ptr<messenger::facade::HandoffGive> give;  // null only for a hand-off never started
};

}  // namespace orlind::ffi::objects
