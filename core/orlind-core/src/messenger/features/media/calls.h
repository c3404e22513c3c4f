#pragma once
// The media policy as the call interface reads and sets it on an open messenger.
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/base/media_policy.h"
#include "messenger/base/messenger_error.h"
#include "store/records/attachment.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::media {

class MediaState;

MediaPolicy media_policy(const MediaState& media);
// Stores the policy, then puts it in force in `media` and wakes the transfer threads; a store
// failure leaves the policy in force as it was.
std::expected<void, MessengerError> set_media_policy(Shared& shared, MediaState& media,
                                                     const MediaPolicy& policy);

// Queues the download of a received attachment: of the asked quality, or of the one the
// network and the measured speed suggest, unless that quality is on the device already.
// A row that went in is reported queued and wakes the transfer threads.
std::expected<void, MessengerError> download_attachment(Shared& shared, MediaState& media,
                                                        std::string_view message_id,
                                                        std::optional<store::MediaQuality> quality);

}  // namespace orlind::messenger::media
