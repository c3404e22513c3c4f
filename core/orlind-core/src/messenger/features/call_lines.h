#pragma once
// The call line: the one message a chat shows for a call's outcome. Its id comes from the
// call id alone, so every device of the account writes the same line for the same call
// and the first outcome recorded stays.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/call_line.h"
#include "messenger/base/values/send_types.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/records/message_parts.h"

namespace orlind::messenger {

// The hyphenated version-8 id of the line of a call (16 call-id bytes).
std::string call_line_id(std::span<const std::uint8_t> call_id);

// Writes the call's line unless it exists and answers the line either way. A new line
// takes the chat's disappearing timer; an incoming missed call starts only when the chat
// is read, and starts the chat's read timers now.
std::expected<ChatMessage, MessengerError> record_call_with(
    const outbound::SendPort& port, const CallLine& line,
    const outbound::SendServices& services = {});

}  // namespace orlind::messenger
