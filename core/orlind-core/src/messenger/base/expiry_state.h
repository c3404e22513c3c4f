#pragma once
// The expiry state one open messenger's handle shares between the expiry thread, the
// blob-delete thread and whoever sets or moves a message's end (through the shared record's
// port): the last log checkpoint, the last clock save, and a wake-up counter. Each field has
// its own lock; `clock_saved_at`'s is taken before the store's.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "util/clock.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::expiry {

class ExpiryState {
 public:
  ExpiryState() = default;
  ExpiryState(const ExpiryState&) = delete;
  ExpiryState& operator=(const ExpiryState&) = delete;

  // Counts one wake-up and wakes both threads.
  void notify();
  // Returns once the count differs from `seen` or `timeout` has passed, with `seen` set to
  // the count: a notify since the caller's last wait makes this one return at once.
  void wait(std::uint64_t& seen, std::chrono::milliseconds timeout);

  std::mutex checkpoint_mutex;
  std::optional<util::MonoTime> checkpointed_at;
  std::mutex clock_saved_mutex;
  std::optional<util::MonoTime> clock_saved_at;

 private:
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::uint64_t wake_count_ = 0;
};

// The throttled save of the server clock: at most once a minute (stamped in `state`) unless
// forced; once the messenger is closing only a forced save writes. Store errors are dropped.
void save_clock(Shared& shared, ExpiryState& state, bool force);

// The forced save of the server clock, stamped in `state` (kept alive by what it returns): what
// the engine calls when it has just learned the server's time.
std::function<void(Shared&)> forced_save(std::shared_ptr<ExpiryState> state);

}  // namespace orlind::messenger::expiry
