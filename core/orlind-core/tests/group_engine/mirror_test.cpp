// The legacy row of a v2 group: who is listed with which role, and the row's exact form.
#include "messenger/pipelines/group_engine/mirror.h"

#include <gtest/gtest.h>

#include "group_engine/group_fixture.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::RosterEntry;
using groups_v2::testing::GroupChain;
using Listed = std::vector<std::pair<std::string, std::int32_t>>;

// Keeps the row's own order and any repeats, so comparing the result with an expected list checks
// the order of the members, that nobody is listed twice, and each role.
Listed listed(const v1::GroupState& s) {
  Listed out;
  for (const auto& m : s.members()) out.emplace_back(m.user_id(), m.role());
  return out;
}

// A visibility of 0 is listed and 1 is hidden in the cases below; a pending entry is left out
// whatever its visibility or admin flag.
RosterEntry entry(std::string user, std::int32_t visibility, bool admin, bool pending = false) {
  return {std::move(user), visibility, admin, pending};
}

TEST(MirrorStateTest, ListsEachUserOnceWithTheFirstRoleGiven) {
  struct Case {
    const char* name;
    std::int32_t mode;
    std::vector<RosterEntry> admins, members;
    bool own_removed;
    Listed expected;
  };
  // Roles are 2 for the owner, 1 for an admin and 0 for a plain member. The owner and admin come
  // from the state first, so the member roster's entries for them, with no admin flag, neither
  // repeat them nor lower their roles. In the group case "zed" gets role 1 from its own admin
  // flag, "a-visible" is ignored because it is only on the admin roster, and the own user, on no
  // roster, is added last with role 0.
  const Case cases[] = {
      {"a group lists its visible members",
       groups_v2::kModeGroup,
       {entry("a-visible", 0, true)},
       {entry("owner", 0, false), entry("admin", 0, false), entry("m1", 0, false),
        entry("m2-hidden", 1, false), entry("m3-pending", 0, false, true), entry("zed", 0, true)},
       false,
       {{"owner", 2}, {"admin", 1}, {"m1", 0}, {"zed", 1}, {"user-1", 0}}},
      {"a channel lists only the admins of its admin roster",
       groups_v2::kModeChannel,
       {entry("a2", 0, true), entry("a3", 0, false), entry("a4-pending", 0, true, true)},
       {entry("m1", 0, false)},
       false,
       {{"owner", 2}, {"admin", 1}, {"a2", 1}, {"user-1", 0}}},
      {"a removed own user is not listed",
       groups_v2::kModeGroup,
       {},
       {},
       true,
       {{"owner", 2}, {"admin", 1}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GroupChain chain(k.mode);
    GroupV2State tip = chain.head();
    // Only the parsed state of the tip changes here, not its signed bytes; the row is built from
    // the parsed state.
    if (k.own_removed) tip.state.add_revoked_user_ids("user-1");
    Roster admins(groups_v2::RosterLog::Admin), members(groups_v2::RosterLog::Member);
    admins.entries = k.admins;
    members.entries = k.members;
    const auto s = mirror_state(tip, admins, members, "user-1");
    EXPECT_EQ(listed(s), k.expected);
    EXPECT_EQ(s.group_id(), tip.state.group_id());
    EXPECT_EQ(s.name(), "Team");
    EXPECT_TRUE(s.only_admins_can_edit());
    EXPECT_EQ(s.actor_device_id(), 0u);
    EXPECT_TRUE(s.actor_ed25519().empty());
  }
}

class MirrorTest : public GroupEngineTest {};

TEST_F(MirrorTest, TheRowHoldsOnlyTheStateAndIsWrittenOnlyForAGroupWithAChain) {
  Gv2 gv2;
  auto row = [&]() -> std::optional<std::string> {
    auto db = engine().shared().db();
    auto r = store::groups(*db).record(kChat);
    EXPECT_TRUE(r);
    // A failed read also ends up here, but the expectation above has then failed the test, so it
    // cannot pass for a row that is absent.
    if (!r || !*r) return std::nullopt;
    return std::string((*r)->begin(), (*r)->end());
  };
  ASSERT_TRUE(refresh_mirror(engine(), gv2, kChat));
  EXPECT_FALSE(row()) << "no record";
  save(record_of({}));
  // The same caches serve all three steps, so they are emptied after each save to make the next
  // refresh start from the saved record.
  gv2.clear_caches();
  ASSERT_TRUE(refresh_mirror(engine(), gv2, kChat));
  EXPECT_FALSE(row()) << "no chain";

  GroupChain chain;
  v1::PublicGroupState genesis;
  genesis.set_signed_state(chain.head().bytes);
  genesis.set_signature(
      groups_v2::sign_with(chain.owner.signer(), labels::group_state_label, chain.head().bytes));
  save(record_of({genesis}));
  gv2.clear_caches();
  ASSERT_TRUE(refresh_mirror(engine(), gv2, kChat));
  const auto text = row();
  ASSERT_TRUE(text);
  const Roster none;
  const std::string expected =
      mirror_row(mirror_state(chain.head(), none, none, GroupEngineTest::kUser));
  EXPECT_EQ(*text, expected);
  // Both sides of the comparison above come from the same writer, so a changed format would still
  // match; these literals pin the form itself.
  EXPECT_TRUE(text->starts_with(R"({"state":[)"));
  EXPECT_TRUE(text->ends_with(R"(],"joining":false})"));
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
