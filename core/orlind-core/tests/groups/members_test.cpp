/*
 * Checks the lookups that answer who belongs to a group from its stored row: members,
 * other_members and is_member, and the same questions asked through inbound::StoreNeighbours. A
 * test writes the row's text under kChat with put_row and compares the answers. Rows that cannot
 * be used yield an empty list, not an error.
 */
#include "messenger/records/groups/members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_groups.pb.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;

const std::string kChat = "g:" + std::string(32, 'a');

class GroupMembers : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  store::Store store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));

  void put_row(std::string_view text) {
    ASSERT_TRUE(store::groups(store).set_record(kChat, util::as_bytes(text)));
  }
  static v1::GroupState state_of(const Ids& users) {
    v1::GroupState s;
    for (const auto& u : users) s.add_members()->set_user_id(u);
    return s;
  }
};

TEST_F(GroupMembers, TheRowsListedMembersEachOnceAndNoOtherChat) {
  // The empty id and the second "alice" are left out, and the order of first appearance is kept.
  put_row(group_engine::mirror_row(state_of({"alice", "bob", "", "alice", "me"})));
  EXPECT_EQ(*members(store, kChat), (Ids{"alice", "bob", "me"}));
  EXPECT_EQ(*other_members(store, kChat, "me"), (Ids{"alice", "bob"}));
  EXPECT_TRUE(*is_member(store, kChat, "bob"));
  EXPECT_FALSE(*is_member(store, kChat, "carol"));
  EXPECT_FALSE(*is_member(store, kChat, ""));
  // Another group's row and a one-to-one chat id list nobody.
  EXPECT_EQ(*members(store, "g:" + std::string(32, 'b')), Ids{});
  EXPECT_FALSE(*is_member(store, "alice", "alice"));

  // The neighbours of the pipeline see the same members once they know the own user.
  const TransferProgress progress;
  // With an empty own user id, none answers as if the group had no members.
  inbound::StoreNeighbours own("me", progress), none("", progress);
  EXPECT_TRUE(*own.is_member(store, kChat, "alice"));
  EXPECT_EQ(*own.other_members(store, kChat), (Ids{"alice", "bob"}));
  EXPECT_FALSE(*none.is_member(store, kChat, "alice"));
  EXPECT_EQ(*none.other_members(store, kChat), Ids{});
}

TEST_F(GroupMembers, DamagedOrJoiningRowsListNobody) {
  // Well-formed JSON with values in byte range, but five 0xFF bytes are a protobuf varint that
  // never ends, so the state does not decode.
  const std::string bad_state = R"({"state":[255,255,255,255,255],"joining":false})";
  const std::string state = state_of({"alice"}).SerializeAsString();
  std::string joining = R"({"state":[)";
  // Writes the state as a JSON array of numbers; the cast keeps bytes from 0x80 up from turning
  // negative. This state is readable and lists "alice", so only the joining flag empties the
  // answer.
  for (std::size_t i = 0; i < state.size(); ++i)
    joining += (i ? "," : "") + std::to_string(static_cast<unsigned char>(state[i]));
  joining += R"(],"joining":true})";
  for (const std::string& row :
       {std::string(), std::string("not json"), std::string(R"({"joining":false})"),
        std::string(R"({"state":"alice"})"), std::string(R"({"state":[300]})"), bad_state,
        joining}) {
    put_row(row);
    EXPECT_EQ(*members(store, kChat), Ids{}) << row;
    EXPECT_FALSE(*is_member(store, kChat, "alice")) << row;
  }
}

}  // namespace
}  // namespace orlind::messenger::groups
