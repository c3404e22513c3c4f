#pragma once
// The person's acceptance of a peer's changed device keys: messages held back for a
// broken verification may then go out to exactly the keys known at that moment.
#include <expected>
#include <string>

#include "messenger/base/messenger_error.h"

namespace orlind::messenger {

class Messenger;

// Accepts the peer's current key pairs (an empty list for a peer the store does not know)
// and wakes the engine, or withdraws an acceptance. The peer must be another user: not
// empty, not the own id, not a group chat id.
std::expected<void, MessengerError> accept_broken(Messenger& messenger, const std::string& peer,
                                                  bool accept);

}  // namespace orlind::messenger
