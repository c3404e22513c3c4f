// The current-admin test and the UUID text forms the outbox reads.
#include <gtest/gtest.h>

#include "groups/chain_fixture.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger::group_engine {
namespace {

using groups_v2::testing::GroupChain;

// Pins two small helpers: who counts as an admin at a state's own version, and which UUID
// spellings parse to 16 bytes. The first test edits a copy of a verified state directly, without
// signing it again.
TEST(GroupAdminTest, OnlyAdminsInForceAndNotRevokedCount) {
  GroupChain g;
  GroupV2State s = g.head();
  auto* late = s.state.add_admins();
  late->set_user_id("late");
  // The right starts one version after the state's own, so it must not count yet.
  late->set_since_version(s.state.version() + 1);
  s.state.add_revoked_user_ids("admin");
  EXPECT_TRUE(is_current_admin(s, "owner"));
  EXPECT_FALSE(is_current_admin(s, "late"));    // not yet in force
  EXPECT_FALSE(is_current_admin(s, "admin"));   // listed, but revoked
  EXPECT_FALSE(is_current_admin(s, "member"));  // never listed
}

TEST(GroupUuidTest, EveryTextFormGivesTheSameBytes) {
  // None of the 16 bytes is zero, so the plain literal keeps its full length.
  const std::string want = "\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01\x23\x45\x67\x89\xab\xcd\xef";
  for (const char* text :
       {"12345678-9abc-def0-0123-456789abcdef", "123456789ABCDEF00123456789abcdef",
        "{12345678-9abc-def0-0123-456789abcdef}", "urn:uuid:12345678-9ABC-def0-0123-456789abcdef",
        "URN:UUID:123456789abcdef00123456789abcdef"})
    EXPECT_EQ(uuid_bytes(text), want) << text;
  // Refusal is an empty string. The cases include 31 and 33 digits, a 'g', a shifted hyphen, an
  // unclosed brace and bare wrappers.
  for (const char* text :
       {"", "123456789abcdef00123456789abcde", "123456789abcdef00123456789abcdef0",
        "12345678-9abc-def0-0123-456789abcdeg", "1234567-89abc-def0-0123-456789abcdef",
        "{12345678-9abc-def0-0123-456789abcdef", "urn:uuid:", "{}",
        "12345678 9abc def0 0123 456789abcdef"})
    EXPECT_EQ(uuid_bytes(text), "") << text;
}

}  // namespace
}  // namespace orlind::messenger::group_engine
