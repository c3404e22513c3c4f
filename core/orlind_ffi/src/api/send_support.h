#pragma once

// What the sending and changing functions of a Messenger handle share: their error forms,
// and a stored message read back as the interface record. The sends themselves are the
// facade's (messenger/facade/send.h), which counts a handle without an engine as closed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/messenger_handle.h"
#include "messenger/facade/send.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::send {

MessengerError error(messenger::MessengerError e);
// An argument check's refusal: "invalid argument: " and the text.
MessengerError invalid(std::string text);
// A kind of content whose pipeline this build does not have yet.
MessengerError not_available(std::string what);

// The stored message `id`, read under the store lock; "no such message" when missing.
std::expected<store::StoredMessage, MessengerError> stored(objects::Messenger& m,
                                                           std::string_view id);

// The stored message as the app receives it.
std::expected<ChatMessage, MessengerError> chat_message(objects::Messenger& m,
                                                        const std::string& id);

}  // namespace orlind::ffi::send
