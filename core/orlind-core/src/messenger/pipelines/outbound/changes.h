// Changes of messages that exist already: edits, reactions, deletions, pins and retries.
// Each runs on the caller's thread as one store transaction that also queues the outbox
// item telling the chat (and the own other devices) about it. What they announce is
// emitted inside the transaction, so it reaches listeners only once the transaction has
// committed and the store lock is released; a rollback or a failed commit announces
// nothing. The engine is woken after the commit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/send_types.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "store/records/content_cards.h"

namespace orlind::messenger::outbound {

// An emoji above this many characters is refused.
inline constexpr std::size_t kMaxEmojiChars = 16;

// Replaces the text and card of an own message. Nothing is written when both equal the
// stored ones. The edit time is strictly later than the previous one.
std::expected<void, MessengerError> edit_with(const SendPort& port, std::string_view message_id,
                                              std::string_view text,
                                              const EditContent& content = {},
                                              const SendServices& services = {});

// Sets (or, with none or a blank emoji, removes) the account's one reaction on a message.
std::expected<void, MessengerError> react(const SendPort& port, std::string_view message_id,
                                          std::optional<std::string_view> emoji,
                                          const SendServices& services = {});

// Deletes a message for everyone (an own message becomes a tombstone and the chat is
// told) or for this account only (the row goes; the own other devices are told). The
// message's media folder is removed after the commit.
std::expected<void, MessengerError> delete_message(const SendPort& port,
                                                   std::string_view message_id, bool for_everyone,
                                                   const SendServices& services = {});

// Pins a message of the chat, or unpins with none. The pin time always grows.
std::expected<void, MessengerError> pin_message(const SendPort& port, std::string_view chat_id,
                                                std::optional<std::string_view> message_id,
                                                const SendServices& services = {});

// Sends a failed own message again: its outbox row's clock restarts, or a new row is
// built from the stored message. A message that did not fail is left alone.
std::expected<void, MessengerError> retry(const SendPort& port, std::string_view message_id,
                                          const SendServices& services = {});

}  // namespace orlind::messenger::outbound
