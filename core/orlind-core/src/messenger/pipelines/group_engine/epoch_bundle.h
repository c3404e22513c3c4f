// The epoch bundle an admin device uploads beside the wraps of one epoch: the wraps'
// shared ephemeral key, the history link back to the previous epoch and the slot that
// lets a holder of the group's invite link read the epoch key and the state key.
#pragma once

#include <optional>
#include <string_view>

#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"

namespace orlind::v1 {
class GroupEpochBundle;
}  // namespace orlind::v1

namespace orlind::messenger::group_engine {

// Never fails: a part whose inputs are missing or do not fit stays empty.
v1::GroupEpochBundle epoch_bundle(const group_log::V2Keys& keys, const GroupV2State& tip,
                                  std::string_view eph_public,
                                  const std::optional<group_keys::EpochKey>& previous);

}  // namespace orlind::messenger::group_engine
