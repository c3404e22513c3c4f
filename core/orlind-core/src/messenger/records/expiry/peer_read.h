#pragma once
// The other person read messages of ours: a short timer (at most 60 s) starts now, and
// the server copies of a timed message's attachments are scheduled to go when the other
// person's copy would expire, never before our own copy does. Runs inside the caller's
// transaction.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace orlind::messenger::expiry {

// `read_at` is the receipt's time. Answers the messages whose timer it started.
std::expected<std::vector<store::StoredMessage>, store::StoreError> on_peer_read(
    store::Store& st, std::string_view chat, std::span<const std::string> ids, std::int64_t read_at,
    std::int64_t now);

}  // namespace orlind::messenger::expiry
