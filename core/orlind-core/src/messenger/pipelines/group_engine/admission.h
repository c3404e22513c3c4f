// Letting users into a v2 group on this device: the service is asked to add them, each gets
// roster entries, a user removed earlier comes off the revoked list first, and the record
// notes the epoch they were admitted at, so the key steps wrap that epoch's keys for them.
// Engine thread only.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// Users in the order given, duplicates kept. A group with no held state is left alone.
std::expected<void, EngineError> admit(Engine& engine, Gv2& gv2, const std::string& chat_id,
                                       const std::vector<std::string>& users);

}  // namespace orlind::messenger::group_engine
