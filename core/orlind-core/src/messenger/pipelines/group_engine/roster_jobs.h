// Membership changes of a v2 group become signed roster deltas: folded into the local
// roster, kept in the group's record, then posted to the group as control posts whose
// plaintext carries the delta sealed under the admin or the roster key, so that only the
// holders of that key read who is in the group. Engine thread only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/records/groups/group_log.h"

namespace orlind::v1 {
class GroupRosterDeltaBody;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// One change: the admins' roster or the members', and the body's own fields.
struct RosterChange {
  bool admins = false;
  v1::GroupRosterDeltaBody body;
};

// The post jobs of the changes, in their order, for the caller to queue. The deltas are in
// the saved record before anything is posted; a failure after that leaves them there.
std::expected<std::vector<group_log::Job>, EngineError> roster_jobs(
    Engine& engine, Gv2& gv2, const std::string& chat, const GroupV2State& state,
    std::vector<RosterChange> changes);

}  // namespace orlind::messenger::group_engine
