// Groups in which the engine's own device is an admin, for the group engine tests: the
// device listed in a genesis, and a record whose admin roster already holds a member.
#pragma once

#include <string>

#include "group_engine/group_fixture.h"
#include "messenger/pipelines/groups/proposals.h"

namespace orlind::messenger::group_engine::test {

// `engine`'s device as an admin device of `genesis` from its first version.
inline void add_own_admin(v1::GroupStateV2& genesis, Engine& engine) {
  const auto& ed = engine.crypto().ed25519_key().bytes;
  auto* me = genesis.add_admins();
  me->set_user_id(engine.crypto().user_id());
  me->add_device_ed25519(std::string(ed.begin(), ed.end()));
  me->set_since_version(1);
}

// A record of `genesis` signed by `owner` and the state it verifies to.
struct AdminRecord {
  groups_v2::V2Record record;
  GroupV2State tip;
};

// The record of `genesis` signed by `owner`, with `owner`'s settled admin-roster entry for
// `user`.
inline AdminRecord record_with_admin_entry(const v1::GroupStateV2& genesis,
                                           const groups_v2::testing::Device& owner,
                                           const std::string& user) {
  const auto signed_genesis = groups_v2::testing::sign_state(genesis, owner);
  AdminRecord out;
  out.record.group_id = kGroupId;
  out.record.states.emplace_back(signed_genesis.signed_state(), signed_genesis.signature());
  out.tip = *groups_v2::verify_genesis(signed_genesis, owner.key());
  v1::GroupRosterDeltaBody body;
  body.set_log(0);
  body.set_op(groups_v2::kRosterAdd);
  body.set_user_id(user);
  out.record.admin_deltas.push_back(
      groups_v2::build_delta(out.tip, {}, "", body, owner.proposer()).SerializeAsString());
  return out;
}

}  // namespace orlind::messenger::group_engine::test
