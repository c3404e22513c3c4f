// The account group key step: keeps this device's account group key in agreement with the
// one the service publishes for the account. It creates the account's first key, adopts a
// key another own device shared, publishes it, steps aside when the service holds a newer
// one, rotates when a device that held the secret left the account (asking the admins of
// every group to rotate their epoch), and shares the secret with own devices that lack it.
// Engine thread only; the store lock is never held across a request.
#pragma once

#include <expected>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

std::expected<void, EngineError> agk_step(Engine& engine, Gv2& gv2);

}  // namespace orlind::messenger::group_engine
