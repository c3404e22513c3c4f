// The message views the call interface converts to its records: the plain views
// (base/values/chat_message.h), and a stored message read back as one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "messenger/base/values/chat_message.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

// The stored message `id`; "no such message" (not found) when missing.
std::expected<store::StoredMessage, MessengerError> stored_message(Messenger& m,
                                                                   std::string_view id);

// The stored message as a chat message view, with its group's names when it belongs to one.
std::expected<ChatMessage, MessengerError> message_view(Messenger& m, const std::string& id);

}  // namespace orlind::messenger::facade
