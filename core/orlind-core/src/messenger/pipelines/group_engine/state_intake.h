// A sealed state taken from the group log, checked and kept. A state stands only when every
// admin device key it gives (for a genesis: every admin key but the owner's, which is checked
// on its own) is bound to that admin's user, or was bound and left its user's list since (an
// unlinked device): such a key is barred, and acts for nobody while it is not bound again.
// Whether a key is bound can depend on timing (a new own device's admin key may come before
// the own-device list that binds it), so a state refused only for want of a binding is held
// in the record, with the states that follow it, and tried again once the chain, the
// own-device list or a device list of the service changed.
// Engine thread only; the store lock is taken around store work only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "group_log.pb.h"
#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/records/groups/v2_record.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// At most this many states are held per group, none more than this far past the tip; a
// state no admin of the chain signed at most twice per sender.
inline constexpr std::size_t kMaxHeldStates = 16;
inline constexpr std::uint64_t kMaxHeldLead = 16;

// Takes an opened state of the group's log, posted by `from`: kept when it follows the chain
// (or is its genesis) and stands, held when it waits for a binding or for the states before
// it, dropped otherwise; a state of a version held with other bytes marks a fork.
std::expected<void, EngineError> take_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                            const v1::PublicGroupState& pair,
                                            const std::string& from);

// The held state a roster delta names (by version and hash) when a key the chain vouches
// for signed it, in turn: the tip's admin keys and those a held state they signed gives.
// Deltas an admin key on its way signs wait for that state. None otherwise.
std::optional<groups_v2::GroupV2State> vouched_held_state(const groups_v2::V2Record& record,
                                                          const std::vector<GroupV2State>& chain,
                                                          const v1::GroupStateRef& ref);

// Tries the group's held states again when the chain, the own-device list or a service
// device list changed since they were last tried.
std::expected<void, EngineError> take_up_held_states(Engine& engine, Gv2& gv2,
                                                     const std::string& chat);

// Once per store: every admin key a stored chain's tip gives that its user's list no longer
// holds is barred from acting (a state it signs waits until it is bound again); the chain
// is kept. States an older version of this test cut off are taken back first.
std::expected<void, EngineError> test_stored_chains(Engine& engine, Gv2& gv2);

}  // namespace orlind::messenger::group_engine
