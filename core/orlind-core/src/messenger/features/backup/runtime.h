#pragma once
// What one open messenger's backup keeps between its runs: the change mark, the first run's
// flag, the message window and the lock of a running pass. The messenger owns one and hands
// it to the backup's calls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orlind::messenger {
struct SharedPorts;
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

// Sets the ports of a record to be made so that every data change it delivers marks
// `runtime` (the first one since the last backup counts); the record keeps `runtime` alive.
void watch_changes(SharedPorts& ports, std::shared_ptr<Runtime> runtime);

}  // namespace orlind::messenger::backup
