// A member's consent to be shown after a channel turned into a group, both ways: the member
// signs its answer for the admins (and, declining, leaves), and an admin device acts on an
// answer it verified with roster changes and the member's right to post again. The switch
// itself, with the mute request for the former subscribers, is the mode change.
// Engine thread only; the store lock is held only around each load-change-save.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "messenger/base/group_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::v1 {
class GroupConsent;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// Answers the group's pending consent request: one signed answer to each admin listed in
// the newest state; declining also marks the group left and asks the service to let the
// user go. Errors are group errors ("unknown group", "nothing to answer", a store or
// engine error with its text).
std::expected<void, GroupError> answer_consent(Engine& engine, Gv2& gv2, const std::string& chat,
                                               bool stay);

// An answer received from `sender`'s device with Ed25519 key `sender_key` (empty when that
// device is unknown). Only an admin device of a group that is no channel acts on it, and only
// when it verifies for the group's latest switch, comes from the sending device and names a
// user the admin roster holds as awaiting consent (or shown, still missing from the members).
// Anything else, and an answer that would change nothing (one seen before), is dropped.
std::expected<void, EngineError> take_consent(Engine& engine, Gv2& gv2, const std::string& sender,
                                              const std::string& sender_key,
                                              const v1::GroupConsent& consent);

// Turns the group into a channel or back into a group with a new epoch, tells the service
// the posting policy and, for a group, asks the former subscribers' consent: they are marked
// as awaiting it and muted until they answer.
std::expected<void, GroupError> set_mode(Engine& engine, Gv2& gv2, const std::string& chat,
                                         bool channel);

}  // namespace orlind::messenger::group_engine
