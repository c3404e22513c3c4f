// The group bodies the inbound pipeline set aside for the group engine (meta value
// "group_deferred", inbound/deferred_list.h). The group step takes the whole list: key shares
// of the account's own devices, members' key and rotation requests, consent answers and own
// devices' requests for the account group key are handled; every other body (a membership
// carrying a certificate, a content that does not decode, any other kind) and a damaged tail
// are dropped. Only a failure keeps the body it failed on and those after it, for the next
// step.
#pragma once

#include <expected>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/records/groups/deferred_list.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

using inbound::DeferredBody;
using inbound::DeferredList;
using inbound::encode_deferred;
using inbound::parse_deferred;

std::expected<void, EngineError> take_deferred_bodies(Engine& engine, Gv2& gv2);

}  // namespace orlind::messenger::group_engine
