// The fetch of a v2 group's epoch keys for this account: the service keeps them wrapped for
// each member under a blinded id derived from the account group key; an epoch's link slot
// opens for holders of the group's link secret. What arrives goes into the key record, the
// membership certificate into the group's record, and the history link is walked back.
// An epoch that neither opens is tried through the next epoch's history link, when this
// account holds that epoch's keys.
// Engine thread only; the store lock is never held across a request.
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

// True when keys of the epoch were stored.
std::expected<bool, EngineError> fetch_keys(Engine& engine, Gv2& gv2, const std::string& chat,
                                            std::uint64_t epoch);

}  // namespace orlind::messenger::group_engine
