// The role rules the group screens decide by, as one table.

#include <gtest/gtest.h>

#include "data/groups/group_providers.h"

namespace orlind::app {
namespace {

// Builds small member lists and checks three answers drawn from the same GroupInfo: the user's
// role, whether that makes them an admin, and whether they may edit. The user is found through the
// isMe flag or through an id equal to myId. The left flag overrides both the list and the edit
// setting.
GroupMember member(const QString& id, GroupRole role, bool isMe = false) {
  GroupMember m;
  m.id = id;
  m.role = role;
  m.isMe = isMe;
  return m;
}

TEST(GroupRoleRules, RoleAdminAndEditRightsFollowTheMemberListAndTheLeftFlag) {
  struct Case {
    const char* name;
    std::vector<GroupMember> members;
    bool onlyAdmins;
    bool left;
    std::optional<QString> myId;
    // Empty when no entry is recognised as the user, or when the group was left.
    std::optional<GroupRole> role;
    bool admin;
    bool edit;
  };
  const std::optional<QString> me = QString("u-me");
  // With "u-me" as Member ahead of a flagged Owner, the role is Member: list order decides, not
  // the flag or the higher role.
  const Case cases[] = {
      {"marked by the flag", {member("u1", GroupRole::Member), member("x", GroupRole::Admin, true)}, true, false,
       std::nullopt, GroupRole::Admin, true, true},
      {"marked only by id", {member("u1", GroupRole::Owner), member("u-me", GroupRole::Owner)}, true, false, me,
       GroupRole::Owner, true, true},
      {"by id, own id unknown", {member("u-me", GroupRole::Owner)}, true, false, std::nullopt, std::nullopt, false,
       false},
      {"the first entry that is me decides", {member("u-me", GroupRole::Member), member("y", GroupRole::Owner, true)},
       true, false, me, GroupRole::Member, false, false},
      {"plain member, admins edit", {member("u-me", GroupRole::Member)}, true, false, me, GroupRole::Member, false,
       false},
      {"plain member, everyone edits", {member("u-me", GroupRole::Member)}, false, false, me, GroupRole::Member, false,
       true},
      {"not in the list, everyone edits", {member("u1", GroupRole::Owner)}, false, false, me, std::nullopt, false,
       true},
      {"left, whatever the list still says", {member("u-me", GroupRole::Owner, true)}, false, true, me, std::nullopt,
       false, false},
  };
  for (const Case& c : cases) {
    GroupInfo info;
    info.members = c.members;
    info.onlyAdminsCanEdit = c.onlyAdmins;
    info.left = c.left;
    // These expectations don't stop the loop, so one run reports each failing row by name.
    EXPECT_EQ(myGroupRole(info, c.myId), c.role) << c.name;
    EXPECT_EQ(isGroupAdmin(info, c.myId), c.admin) << c.name;
    EXPECT_EQ(canEditGroup(info, c.myId), c.edit) << c.name;
  }
}

}  // namespace
}  // namespace orlind::app
