// What a receiver takes from message operations and the syncs between own devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/kinds.h"

namespace orlind::v1 {
class ChatStateSync;
class Edit;
class ExpiryTimer;
class Receipt;
class Typing;
}  // namespace orlind::v1

namespace orlind::proto {

using util::ReceiptKind;

// 1, 2 and 4 are receipts; every other value, 3 included, is ignored (none).
std::optional<ReceiptKind> receipt_kind(std::int32_t wire);

// The entries of a receipt that are 16 bytes long.
std::vector<std::string> receipt_message_ids(const v1::Receipt& receipt);

// Capped at 100, and 0 while the sender is not typing.
std::uint32_t typing_progress(const v1::Typing& typing);

// A received edit time below 1 reads as 1.
std::int64_t edit_time_ms(const v1::Edit& edit);

// The edit applies when the message was never edited or this time is later.
bool edit_is_newer(const v1::Edit& edit, std::optional<std::int64_t> stored_edit_ms);

// An edit may carry any card of the edited message except a contact card.
bool edit_acceptable(const v1::Edit& edit);

// The time a sender writes for an edit or pin change: strictly after the previous one.
std::int64_t next_change_time_ms(std::int64_t now_ms, std::optional<std::int64_t> previous_ms);

// 0 (off) or 5 s to one year.
bool chat_timer_value_ok(std::uint32_t expires_in_s);

enum class TimerVerdict { Apply, Ignore, Tie };

// A received ExpiryTimer for `chat_id` against the timer version the chat holds.
TimerVerdict expiry_timer_verdict(const v1::ExpiryTimer& timer, std::string_view chat_id,
                                  std::uint32_t held_version);

// The new chat timer a ChatStateSync carries, when it may be applied.
std::optional<std::uint32_t> chat_state_sync_timer(const v1::ChatStateSync& sync,
                                                   std::string_view chat_id,
                                                   std::uint32_t held_version);

// Poll votes travel as keycap-digit reactions: "1️⃣" .. "9️⃣" and "🔟".
std::optional<int> poll_option_for_emoji(std::string_view emoji);  // 0-based
std::string emoji_for_poll_option(int option);                      // 0-based, 0-9

}  // namespace orlind::proto
