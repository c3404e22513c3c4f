// A chain of epochs for the group engine tests: the genesis committed to the key of '0',
// then one state per further epoch, each committed to the key of the character '0' + epoch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "group_engine/group_fixture.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/proposals.h"

namespace orlind::messenger::group_engine::test {

// 32 of the character `c`: the epoch key the chain commits to for that character.
inline std::string key_of(char c) {
  return std::string(32, c);
}

// `genesis` signed by `owner` and the states up to `last_epoch` that `owner` proposes after
// it; `tip` ends as the last one's. Nothing (and a failure) when a proposal is refused.
inline std::optional<std::vector<v1::PublicGroupState>> epoch_chain(
    v1::GroupStateV2 genesis, const groups_v2::testing::Device& owner, std::uint64_t last_epoch,
    groups_v2::GroupV2State& tip) {
  genesis.set_epoch_commitment(group_keys::epoch_commitment(key_of('0'), kGroupId, 0));
  std::vector<v1::PublicGroupState> states{groups_v2::testing::sign_state(genesis, owner)};
  tip = *groups_v2::verify_genesis(states[0], owner.key());
  for (std::uint64_t e = 1; e <= last_epoch; ++e) {
    auto next = groups_v2::propose_many(
        tip,
        {groups_v2::edit::NewEpoch{
            e, group_keys::epoch_commitment(key_of(static_cast<char>('0' + e)), kGroupId, e),
            std::nullopt}},
        owner.proposer());
    if (!next) {
      ADD_FAILURE() << next.error().display();
      return std::nullopt;
    }
    states.push_back(*next);
    tip = *groups_v2::verify_inner(tip, *next);
  }
  return states;
}

}  // namespace orlind::messenger::group_engine::test
