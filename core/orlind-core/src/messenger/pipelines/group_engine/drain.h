// The drain of a v2 group's pending log entries and the flush of the roster deltas its
// posts carried. Entries are handled in log order; the first one that needs a key this
// device lacks stays pending with everything after it, its epoch's keys are asked for once
// per drain (and, when they do not come, the newest pending epoch's, which a member wrapped
// only after a rotation holds), and posts of an epoch that can never be read go once a
// later key is held. A state goes to the state intake (state_intake.h); a join request is
// taken by an admin device once the joiner's proof holds.
// Engine thread only; the store lock is taken around store work only.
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

std::expected<void, EngineError> drain_pending(Engine& engine, Gv2& gv2, const std::string& chat);

// Files the roster deltas taken from the group's posts into its record: applied ones into
// their log, ones naming a state not held yet (or refused by the roster for now) into the
// parked deltas.
std::expected<void, EngineError> flush_deltas(Engine& engine, Gv2& gv2, const std::string& chat);

// The same, and then the parked deltas are tried again when a state or a delta was filed
// since they were last tried; those that now apply move into their log. The group pass runs
// this after each drain.
std::expected<void, EngineError> take_up_parked_deltas(Engine& engine, Gv2& gv2,
                                                       const std::string& chat);

// Drops the pending message posts of an epoch below the oldest epoch whose key is held, and
// the entries that do not decode; true when something went.
std::expected<bool, EngineError> skip_unreadable(Engine& engine, const std::string& chat,
                                                 std::uint64_t epoch);

// Marks the group forked (a post or a state showed a state other than the one held here),
// with a default record when none is stored; tells the application the first time only.
std::expected<void, EngineError> set_fork(Engine& engine, const std::string& chat);

// Puts the drain and the delta flush (with the parked deltas' take-up) into the round's steps.
void install_drain(Gv2& gv2);

}  // namespace orlind::messenger::group_engine
