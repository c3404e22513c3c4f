// A chat's settings and its deletion, on the caller's thread: the flags (muted, pinned,
// archived), the screenshot block, the disappearing timer, and deleting the whole chat.
//
// Each change is one transaction with the outbox item that tells others of it; events
// follow the commit with the store lock released, and the engine is woken after them.
// Flags, the screenshot block and a deletion go only to the account's other devices; a
// one-to-one timer goes to the peer as well.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/pipelines/outbound/send_text.h"

namespace orlind::messenger {

// The timer's bounds besides 0 (off): 5 seconds to 365 days.
inline constexpr std::uint32_t kChatTimerMin = 5;
inline constexpr std::uint32_t kChatTimerMax = 31'536'000;

// An absent flag keeps the stored one; nothing is written, sent or announced when no flag
// changes.
std::expected<void, MessengerError> set_chat_flags_with(const outbound::SendPort& port,
                                                        std::string_view chat_id,
                                                        std::optional<bool> muted,
                                                        std::optional<bool> pinned,
                                                        std::optional<bool> archived);

std::expected<void, MessengerError> set_chat_block_screenshots_with(const outbound::SendPort& port,
                                                                    std::string_view chat_id,
                                                                    bool block);

// One-to-one chats: the next timer version, a notice line in the chat and the timer sent to
// the peer. A group's timer changes through its state (the facade's `set_chat_timer`); a
// group chat id is refused here.
std::expected<void, MessengerError> set_chat_timer_with(const outbound::SendPort& port,
                                                        std::string_view chat_id,
                                                        std::uint32_t expires_in_s);

// Removes every message of the chat with its reactions, transfers, receipts and unsent
// outbox rows, and the chat row; tells the own devices up to when the chat was deleted.
// The peer is not told.
std::expected<void, MessengerError> delete_chat_with(const outbound::SendPort& port, Typing& typing,
                                                     std::string_view chat_id);

}  // namespace orlind::messenger
