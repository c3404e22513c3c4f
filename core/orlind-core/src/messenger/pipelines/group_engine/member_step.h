// A member's part of the group round: a member that is not an admin needs a usable member
// certificate for the current epoch; without one it asks the service for its key wrap and,
// when that brings no new certificate, asks the group's admins for the key (at most every
// ten minutes for the same epoch) and looks at the group again a second later.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

inline constexpr std::int64_t kKeyAskIntervalMs = 600'000;

std::expected<void, EngineError> member_step(Engine& engine, Gv2& gv2, const std::string& chat_id);

// Queues a key request for the state's epoch to each admin of the state, unless the group
// is read through a link or the same epoch was asked for less than ten minutes ago.
std::expected<void, EngineError> ask_for_key(Engine& engine, const std::string& chat_id,
                                             const GroupV2State& state);

}  // namespace orlind::messenger::group_engine
