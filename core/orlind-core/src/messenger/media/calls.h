#pragma once
// The media policy as the call interface reads and sets it on an open messenger.
#include <expected>

#include "messenger/media/policy.h"
#include "messenger/messenger_error.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::media {

MediaPolicy media_policy(Shared& shared);
// Stores the policy, then puts it in force and wakes the transfer threads; a store failure
// leaves the policy in force as it was.
std::expected<void, MessengerError> set_media_policy(Shared& shared, const MediaPolicy& policy);

}  // namespace orlind::messenger::media
