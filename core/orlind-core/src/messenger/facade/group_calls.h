#pragma once
// The messages of a call in a first-generation group. The announcement is an ordinary chat
// message to the group, written to the outbox in one transaction; it is not kept as a message
// on this device. The signals never touch the store: one entry per delivery goes into the
// call-signal queue, all of one call together, and the engine is told to send them at once.
//
// Locks: the store while the membership is read (and, for the announcement, around its whole
// transaction), then the call-signal queue; never both at once.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "calls.pb.h"
#include "messenger/base/messenger_error.h"

namespace orlind::messenger {
class Messenger;
}

namespace orlind::messenger::group_calls {

inline constexpr std::string_view kNotMember = "not a member of this group";
inline constexpr std::string_view kBotsCannotCall = "bots cannot make calls";
inline constexpr std::string_view kNeedsRecipients = "this group call signal needs recipients";

// Posts the notice that a call started into the group chat `chat_id`.
std::expected<void, MessengerError> announce(Messenger& m, const std::string& chat_id,
                                             const std::string& call_id, bool video,
                                             const std::string& fallback);

// Queues `signal` (its body and `to_device_id` set; the group id is filled in here) for
// `recipients`, or for every other member when there are none and the kind allows it.
std::expected<void, MessengerError> send_signal(Messenger& m, const std::string& chat_id,
                                                const std::string& call_id,
                                                const std::vector<std::string>& recipients,
                                                v1::GroupCall signal);

}  // namespace orlind::messenger::group_calls
