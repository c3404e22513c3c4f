#pragma once
// The two privacy calls beside the view-once opening: closing an opened item for good (its
// content and decrypted copy destroyed, a tombstone left that the sweeper removes a day
// later), and recording that this account captured the screen of a chat, as a notice line
// in it announced to the chat and to the account's other devices.
#include <expected>
#include <string_view>

#include "messenger/base/event.h"
#include "messenger/base/messenger_error.h"
#include "messenger/pipelines/outbound/send_text.h"

namespace orlind::messenger::media {

// No such message, an unopened, expired or outgoing item: nothing changes and it succeeds.
std::expected<void, MessengerError> close_view_once(const outbound::SendPort& port,
                                                    std::string_view message_id);

// Answers the notice line stored in the chat.
std::expected<MessageView, MessengerError> report_screen_capture(const outbound::SendPort& port,
                                                                 std::string_view chat_id);

}  // namespace orlind::messenger::media
