/*
 * Holds the latest state and fraction per message id and direction in one mutex-guarded map, which
 * workers overwrite or clear and readers copy from.
 */
#include "messenger/base/transfer_progress.h"

namespace orlind::messenger {

void TransferProgress::set(std::string_view message_id, bool upload, store::TransferState state,
                           double progress) {
  std::lock_guard lock(mutex_);
  live_[{std::string(message_id), upload}] = store::LiveTransfer{state, progress};
}

void TransferProgress::clear(std::string_view message_id, bool upload) {
  std::lock_guard lock(mutex_);
  // A missing entry is left alone, so the two-direction clear can call this for a direction that
  // was never set.
  if (auto it = live_.find(std::pair<std::string, bool>(std::string(message_id), upload));
      it != live_.end())
    live_.erase(it);
}

std::optional<store::LiveTransfer> TransferProgress::at(std::string_view message_id,
                                                        bool upload) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(std::pair<std::string, bool>(std::string(message_id), upload));
  if (it == live_.end()) return std::nullopt;
  // Returned by value, so nothing refers into the map once the lock is released.
  return it->second;
}

}  // namespace orlind::messenger
