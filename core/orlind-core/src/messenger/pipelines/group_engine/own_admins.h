// The own admin entry of a v2 group follows the account's bound devices: the device listed
// first in the entry proposes the entry again when a device was bound or unbound, with a
// fresh epoch when one was dropped. Engine thread only.
#pragma once

#include <expected>
#include <string>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::v1 {
class GroupAdmin;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

std::expected<void, EngineError> own_admin_devices_step(
    Engine& engine, Gv2& gv2, const std::string& chat_id,
    const google::protobuf::RepeatedPtrField<v1::GroupAdmin>& admins);

}  // namespace orlind::messenger::group_engine
