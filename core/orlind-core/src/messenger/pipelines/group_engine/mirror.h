// The legacy group row of a v2 group: the rest of the core knows groups through that row,
// so the group engine keeps one whose state is derived from the v2 group's tip and rosters,
// rebuilt from scratch whenever the chain or the rosters changed. Engine thread only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::v1 {
class GroupState;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// The legacy state of the tip: the owner, the state's admins, the listed roster entries and
// the own user, each once with the first role given.
v1::GroupState mirror_state(const GroupV2State& tip, const Roster& admins, const Roster& members,
                            std::string_view own_user_id);

// The row's JSON: "state" as an array of byte values, and "joining" false.
std::string mirror_row(const v1::GroupState& state);

// Rewrites the group's row; nothing is written while the group has no chain or record.
std::expected<void, EngineError> refresh_mirror(Engine& engine, Gv2& gv2, const std::string& chat);

}  // namespace orlind::messenger::group_engine
