// Media through an open messenger: the media policy, downloads, stopping a message's
// transfers, opening and closing a view-once item, reporting a screen capture and keeping a
// voice note's heard words.
// The records are plain ones of the base (base/values/).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/base/media_policy.h"
#include "messenger/base/values/opened_view_once.h"
#include "messenger/base/values/voice_text.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

media::MediaPolicy media_policy(Messenger& m);
std::expected<void, MessengerError> set_media_policy(Messenger& m,
                                                     const media::MediaPolicy& policy);
// `quality` is the stored quality's number; none lets the network decide. Refused once the
// messenger is closed.
std::expected<void, MessengerError> download_attachment(Messenger& m, std::string_view message_id,
                                                        std::optional<std::uint8_t> quality);
// Refused once the messenger is closed.
std::expected<media::OpenedViewOnce, MessengerError> open_view_once(Messenger& m,
                                                                    std::string_view message_id);

std::expected<void, MessengerError> cancel_transfer(Messenger& m, std::string_view message_id);
std::expected<void, MessengerError> close_view_once(Messenger& m, std::string_view message_id);
// The notice line the capture left in the chat.
std::expected<MessageView, MessengerError> report_screen_capture(Messenger& m,
                                                                 std::string_view chat_id);
std::expected<void, MessengerError> set_voice_text(Messenger& m, std::string_view message_id,
                                                   std::string_view text, bool cut);
std::expected<std::optional<media::VoiceText>, MessengerError> voice_text(
    Messenger& m, std::string_view message_id);

}  // namespace orlind::messenger::facade
