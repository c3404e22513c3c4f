#pragma once
// What the transfer workers are doing now, by message and direction, as the call interface
// shows it: the state and the fraction done of the row a worker holds. Kept in memory only;
// the rows themselves say where each transfer stands after a restart. One open messenger
// owns one (its feature runtimes) and lends it to its shared record, through which the
// workers and the message view reach it. Its lock is a leaf: it is taken under the store's
// lock, as every writer holds that lock around its change, and nothing is taken under it.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/transfer_row.h"

namespace orlind::messenger {

class TransferProgress {
 public:
  TransferProgress() = default;
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  void set(std::string_view message_id, bool upload, store::TransferState state, double progress);
  void clear(std::string_view message_id, bool upload);
  // Both directions: the message is gone, or its transfers are.
  void clear(std::string_view message_id) {
    clear(message_id, true);
    clear(message_id, false);
  }
  std::optional<store::LiveTransfer> at(std::string_view message_id, bool upload) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, bool>, store::LiveTransfer, std::less<>> live_;
};

}  // namespace orlind::messenger
