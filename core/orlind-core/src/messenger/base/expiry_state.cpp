/*
 * Wakes threads through a counter under its own mutex, and writes the server clock to the store
 * with a stamp that spaces out unforced saves.
 */
#include "messenger/base/expiry_state.h"

#include "messenger/base/shared.h"

namespace orlind::messenger::expiry {

void ExpiryState::notify() {
  {
    std::lock_guard lock(wake_mutex_);
    ++wake_count_;
  }
  wake_.notify_all();
}

void ExpiryState::wait(std::uint64_t& seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(wake_mutex_);
  // The count is tested before sleeping, and a spurious wake-up goes back to waiting.
  wake_.wait_for(lock, timeout, [&] { return seen != wake_count_; });
  seen = wake_count_;
}

void save_clock(Shared& shared, ExpiryState& state, bool force) {
  std::lock_guard saved(state.clock_saved_mutex);
  const auto now = shared.clock().monotonic();
  if (!force && state.clock_saved_at &&
      (now < *state.clock_saved_at || now - *state.clock_saved_at < std::chrono::seconds(60)))
    return;
  {
    auto db = shared.db();
    if (force || !shared.stop.load()) (void)shared.server_clock().save(*db);
  }
  // Stamped even when the write failed or was skipped, so the next unforced try waits out the
  // minute too.
  state.clock_saved_at = now;
}

std::function<void(Shared&)> forced_save(std::shared_ptr<ExpiryState> state) {
  return [state = std::move(state)](Shared& shared) { save_clock(shared, *state, true); };
}

}  // namespace orlind::messenger::expiry
