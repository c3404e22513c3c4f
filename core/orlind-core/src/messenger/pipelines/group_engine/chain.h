// The verified state chain of a v2 group and its two rosters, read through the caches of
// the engine's group state so that rounds, key steps and calls neither re-verify the chain
// nor re-fold the roster history each time. Callers get copies; the caches stay the
// engine's own. Nothing here writes to the store.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/records/groups/v2_record.h"

namespace orlind::messenger::group_engine {

// The chain, genesis first; empty when the group has no usable state. A genesis entry that
// does not decode is the damaged-value error "gv2 state"; a later entry that fails ends the
// chain there. Only chains of existing records are cached.
std::expected<std::vector<GroupV2State>, EngineError> chain(Shared& shared, Gv2& gv2,
                                                            const std::string& chat_id);

// The admin and member rosters folded from the record's deltas against `chain` (the one
// `chain` gave for the same group). Deltas appended since the last call with the same tip
// are folded alone; a new tip or shrunk lists refold from empty rosters.
std::pair<Roster, Roster> rosters(Gv2& gv2, const groups_v2::V2Record& record,
                                  const std::vector<GroupV2State>& chain);

}  // namespace orlind::messenger::group_engine
