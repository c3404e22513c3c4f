// What a backup's callers hold: the state of the uploads, and a restore's shared progress and
// outcome, apart from the uploads and restores that fill them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "messenger/base/values/backup_status.h"

namespace orlind::messenger::backup {

// What one messenger's restores share with their callers: how far the running or last restore
// got, in thousandths (the download fills 0..600, the import 600..1000; read without a lock),
// and the pause unit of the download's retries (the n-th retry waits n times it).
struct RestoreRun {
  std::atomic<std::uint32_t> progress{0};
  std::chrono::milliseconds retry_delay{1000};
};

}  // namespace orlind::messenger::backup
