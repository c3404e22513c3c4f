// A sealed state taken from the group log, checked and kept. A state stands only when every
// admin device key it gives (for a genesis: every admin key but the owner's, which is checked
// on its own) is bound to that admin's user. Whether it is can depend on timing (a new own
// device's admin key may come before the own-device list that binds it), so a state refused
// only for want of a binding is held in the record, with the states that follow it, and
// tried again once the chain, the own-device list or a device list of the service changed.
// Engine thread only; the store lock is taken around store work only.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "group_log.pb.h"
#include "messenger/engine_error.h"
#include "messenger/group_engine/round_state.h"
#include "messenger/groups/v2_record.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// At most this many states are held per group, none more than this far past the tip.
inline constexpr std::size_t kMaxHeldStates = 16;
inline constexpr std::uint64_t kMaxHeldLead = 16;

// Takes an opened state of the group's log: kept when it follows the chain (or is its
// genesis) and stands, held when it waits for a binding or for the states before it,
// dropped otherwise; a state of a version held with other bytes marks a fork.
std::expected<void, EngineError> take_state(Engine& engine, Gv2& gv2, const std::string& chat,
                                            const v1::PublicGroupState& pair);

// Tries the group's held states again when the chain, the own-device list or a service
// device list changed since they were last tried.
std::expected<void, EngineError> take_up_held_states(Engine& engine, Gv2& gv2,
                                                     const std::string& chat);

// Once per store: chains kept before every admin key was tested are tested now. A chain is
// cut before the first state that gave an admin a key the tip still lists and that user
// never bound; that state and the ones after it are held.
std::expected<void, EngineError> test_stored_chains(Engine& engine, Gv2& gv2);

}  // namespace orlind::messenger::group_engine
