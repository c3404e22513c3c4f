#pragma once
// Opening a received view-once item: its media fetched, checked against the digest and
// opened into the message's private folder, then the item marked opened with its viewing
// window, and the viewed receipts queued.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/opened_view_once.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::expiry {
class ExpiryState;
}

namespace orlind::messenger::media {

// `expiry` is woken for the viewing window; `wake` asks the engine to send the receipts. The
// download carries the sender's token, so a refusal of it, 401 included, is a refused download
// and signs nobody out.
std::expected<OpenedViewOnce, MessengerError> open_view_once(Shared& shared,
                                                             expiry::ExpiryState& expiry,
                                                             std::string_view message_id,
                                                             const std::function<void()>& wake);

}  // namespace orlind::messenger::media
