#pragma once
// What one open messenger's backup keeps between its runs: the change mark, the first run's
// flag, the message window and the lock of a running pass. The messenger owns one and hands
// it to the backup's calls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup {

struct Runtime {
  // Wall time of the first data change since the last backup; 0 for none.
  std::atomic<std::int64_t> changed_since{0};
  // The change detection ran since open (its first run counts the data as changed).
  std::atomic<bool> refreshed{false};
  // How far back a backup reaches for messages, in ms; 0 for its default.
  std::atomic<std::int64_t> window_ms{0};
  // Held by an upload or restore for its whole run. An upload takes it with a try and fails
  // as busy; a restore waits for a running upload to end.
  std::mutex lock;
};

// Listens to `shared` so that every data change it delivers marks `runtime` (the first one
// since the last backup counts), at the server-corrected time; `shared` keeps `runtime` alive.
// Called before anything else listens, the mark is made before any listener hears the change.
void watch_changes(Shared& shared, std::shared_ptr<Runtime> runtime);

}  // namespace orlind::messenger::backup
