#pragma once
// The import check: asks the service for a held history offer and decides what this device
// does with it. A new offer starts a receiving job marked as coming from the service (true);
// an offer whose import is over, done or failed for good, is remembered and deleted on the
// service (false); while a transfer runs nothing starts (false). Only an archive that an own
// device vouched for starts, with that device's key and digest (history/vouch.h); any other
// offer is refused ("history offer not from an own device") and starts nothing. The
// requests run under no lock; each read or write of the store takes the store lock on its own.
// A job that starts tells `listeners` and wakes the history worker through `media`.
#include <expected>

#include "messenger/base/messenger_error.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::media {
class MediaState;
}
namespace orlind::messenger::history {
class Listeners;
}

namespace orlind::messenger::server_import {

std::expected<bool, MessengerError> check(Shared& shared, history::Listeners& listeners,
                                          media::MediaState& media);

}  // namespace orlind::messenger::server_import
