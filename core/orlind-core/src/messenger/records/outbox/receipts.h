// Receipts ride in low-priority outbox rows; a new receipt joins a row that still waits for
// the same sender, chat and kind, so one encrypted send carries many message ids.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/outbox_item.h"
#include "store/store.h"

namespace orlind::messenger::outbound {

inline constexpr std::int32_t kReceiptDelivered = 1;
inline constexpr std::int32_t kReceiptRead = 2;
inline constexpr std::int32_t kReceiptViewed = 4;
inline constexpr std::size_t kReceiptMaxIds = 300;

// Queues a receipt of `kind` for the 16-byte message ids, sent to `peer_user_id` about
// `chat_id`. Runs inside the caller's transaction, under the caller's store lock.
std::expected<void, store::StoreError> queue_receipt(store::Store& store,
                                                     std::string_view peer_user_id,
                                                     std::string_view chat_id, std::int32_t kind,
                                                     const std::vector<std::string>& message_ids);

// Called while a row is being marked prepared with `prepared_content`: the ids that joined
// the stored receipt after the flush read it go out in a new row.
std::expected<void, store::StoreError> requeue_joined(store::Store& store,
                                                      const store::OutboxEntry& row);

// The account's read-receipt setting: off only when meta "read_receipts" is exactly "0".
std::expected<bool, store::StoreError> read_receipts_on(store::Store& store);

}  // namespace orlind::messenger::outbound
