// First-generation group rows for the device tests, and the group info updates queued for
// the account's own devices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content.pb.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/store.h"
#include "store/tables.h"

namespace orlind::messenger::devices::testing {

// A group of `members` whose state another member signed; gives its chat id.
inline std::string legacy_group(store::Store& db, char id, const std::vector<std::string>& members) {
  v1::GroupState state;
  state.set_group_id(std::string(16, id));
  state.set_version(1);
  state.set_actor_user_id("@signer");
  state.set_actor_device_id(1);
  state.set_actor_ed25519(std::string(32, 'k'));
  for (const auto& m : members) state.add_members()->set_user_id(m);
  const std::string bytes = state.SerializeAsString();
  groups::GroupRecord record;
  record.state.assign(bytes.begin(), bytes.end());
  record.signature.assign(64, 's');
  const std::string chat = groups::chat_id(state.group_id());
  const std::string row = record.to_json();
  EXPECT_TRUE(store::chats(db).ensure(chat));
  EXPECT_TRUE(store::groups(db).set_record(
      chat, std::span(reinterpret_cast<const std::uint8_t*>(row.data()), row.size())));
  return chat;
}

// The chats of the group info updates queued for the own user's other devices, in order.
inline std::vector<std::string> states_to_own(store::Store& db, const std::string& own_user) {
  std::vector<std::string> out;
  std::int64_t cursor = 0;
  for (;;) {
    auto e = store::outbox(db).query(store::OutboxWalk::next_any, cursor);
    if (!e || !*e) return out;
    cursor = (*e)->n;
    const auto& item = (*e)->item;
    v1::Content c;
    if (!c.ParseFromArray(item.content.data(), static_cast<int>(item.content.size())) ||
        !c.has_group_info_update())
      continue;
    EXPECT_EQ(item.recipients, std::vector<std::string>{own_user});
    EXPECT_TRUE(item.sync_own_devices);
    out.push_back(item.peer_user_id);
  }
}

}  // namespace orlind::messenger::devices::testing
