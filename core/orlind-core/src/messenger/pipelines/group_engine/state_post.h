// Local changes of a v2 group's state: a list of edits becomes the next signed state, with a
// fresh epoch when the rules owe one or the caller asks for it; the new epoch's keys are
// stored, the state's post is queued for the service and the state is kept in the record
// and the chain cache. Engine thread only; the store lock is held only around each
// load-change-save.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/records/devices/user_record.h"
#include "messenger/records/groups/group_log.h"

namespace orlind::v1 {
class GroupAdmin;
class GroupRosterDelta;
class GroupRosterDeltaBody;
class PublicGroupState;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// This device as the author of proposals, certificates and roster deltas, at the engine's
// current time.
groups_v2::Proposer local_proposer(Engine& engine);

// The control post that carries the signed state, sealed under the group's state key.
// Fails with "no state key" when the key record holds none.
std::expected<group_log::Job, EngineError> state_job(Engine& engine, const std::string& chat_id,
                                                     const v1::PublicGroupState& state);

// Appends the state to the record's chain and, once saved, to a cached chain of the group.
// With no cached chain nothing is cached: the next read rebuilds it from the record.
std::expected<void, EngineError> keep_state(Engine& engine, Gv2& gv2, const std::string& chat_id,
                                            const v1::PublicGroupState& state,
                                            const GroupV2State& verified);

// Proposes, keeps and queues the next state of the group; the verified new state.
std::expected<GroupV2State, EngineError> propose_and_post(Engine& engine, Gv2& gv2,
                                                          const std::string& chat_id,
                                                          std::vector<groups_v2::StateEdit> edits,
                                                          bool force_rotate);

// Small conversions the group operations share.
std::vector<v1::GroupAdmin> admins_without(const std::vector<v1::GroupAdmin>& admins,
                                           std::string_view user_id);
std::vector<std::string> admin_user_ids(const std::vector<v1::GroupAdmin>& admins);
// The Ed25519 keys of a user's device records, in their order (devices without one give an
// empty key, which no state accepts).
std::vector<std::string> device_keys_of(const std::vector<devices::DeviceRecord>& devices);
// A bound-device test over the (user id, device key) pairs the caller collected.
groups_v2::BoundDeviceTest bound_device_test(std::set<std::pair<std::string, std::string>> bound);
// The bodies of the deltas that decode, with no parents and no state reference, ready to be
// signed again over another roster.
std::vector<v1::GroupRosterDeltaBody> delta_templates(
    const std::vector<v1::GroupRosterDelta>& deltas);

}  // namespace orlind::messenger::group_engine
