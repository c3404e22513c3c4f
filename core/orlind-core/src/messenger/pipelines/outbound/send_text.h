// Sending a message without media: the new outgoing message and its outbox row are written
// in one transaction on the caller's thread; the engine seals and sends it later.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "messenger/base/command.h"
#include "messenger/base/event.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"
#include "messenger/base/values/send_types.h"
#include "store/store.h"

namespace orlind::messenger::outbound {

// The checks every new outgoing message makes inside its transaction; a store error comes
// back as a storage error.
// This account may send to the chat: a member of the group, or a peer whose new keys are
// not waiting to be accepted.
std::expected<void, MessengerError> may_send_to(store::Store& st, Shared& shared,
                                                const SendServices& services,
                                                const std::string& chat_id);
// The chat's disappearing timer (seconds) and its version.
std::expected<std::pair<std::uint32_t, std::uint32_t>, MessengerError> send_timer(
    store::Store& st, const SendServices& services, const std::string& chat_id);
// A new message of this account to `chat_id`, sending from now, under the chat's
// disappearing timer and its version as `send_timer` gives them.
store::StoredMessage outgoing_message(const Shared& shared, const std::string& id,
                                      const std::string& chat_id,
                                      std::pair<std::uint32_t, std::uint32_t> timer);
// Quotes `reply_to` in `m`: a message of the same chat that is there and not deleted, and is
// no call record, view-once message or notice.
std::expected<void, MessengerError> quote_reply(store::Store& st, const std::string& chat_id,
                                                const std::string& reply_to,
                                                store::StoredMessage& m);

std::expected<MessageView, MessengerError> send_text_with(const SendPort& port,
                                                          const TextMessage& message,
                                                          const SendServices& services = {});

}  // namespace orlind::messenger::outbound
