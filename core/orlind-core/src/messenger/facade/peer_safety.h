// Comparing safety numbers with a peer: the number of the two accounts' device keys, the
// peer's trust state beside it, and the verification the person records after comparing.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/safety_number.h"
#include "messenger/base/values/verified_state.h"

namespace orlind::messenger {

class Messenger;
class Shared;

// Another user: not empty, not the own id, not a group chat id.
bool is_peer_id(std::string_view peer, std::string_view own_user_id);

// Asks the engine to bring the user's device list up to date with the service and waits for
// it (twice the request time-out and five seconds at most).
std::expected<void, MessengerError> fetch_devices(Messenger& messenger, const std::string& user_id);

// The peer's trust state from its stored keys and record.
std::expected<devices::VerifiedState, MessengerError> peer_trust(Shared& shared,
                                                                 std::string_view peer);
std::expected<devices::VerifiedState, MessengerError> peer_trust(Messenger& messenger,
                                                                 std::string_view peer);

// Brings the peer's device list and then the own one up to date with the service, when
// `peer` is another user and the messenger is open; true when both came.
bool fetch_both_lists(Messenger& messenger, std::string_view peer);

struct SafetyView {
  devices::SafetyNumber number;
  devices::VerifiedState state = devices::VerifiedState::unverified;
};

// The number of the own account (this device included) and the peer, from what the store
// holds, and the peer's state against the same keys.
std::expected<SafetyView, MessengerError> safety_view(Messenger& messenger, std::string_view peer);

// Pins the peer's current keys when `digest` is the number's digest of this moment; false
// (and nothing written) otherwise.
std::expected<bool, MessengerError> mark_peer_verified(Messenger& messenger, std::string_view peer,
                                                       std::span<const std::uint8_t> digest);

// Forgets the peer's verification; a peer never verified is no error.
std::expected<void, MessengerError> clear_peer_verified(Messenger& messenger,
                                                        std::string_view peer);

}  // namespace orlind::messenger
