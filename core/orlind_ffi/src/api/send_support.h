#pragma once

// What the sending and changing functions of a Messenger handle share: the engine side of
// the handle (closed without an engine), their error forms, and a stored message read back
// as the interface record.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/messenger_handle.h"
#include "messenger/messenger_error.h"
#include "messenger/outbound/send_text.h"
#include "orlind_ffi_gen/wire_types.h"
#include "store/stored_message.h"

namespace orlind::ffi::send {

// The handle's engine side; a handle without an engine counts as closed.
messenger::outbound::SendPort port_of(objects::Messenger& m);
// The services of its engine; none without one (every call then stops as closed).
messenger::outbound::SendServices services_of(objects::Messenger& m);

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
