// The state a member leaves a first-generation group by must pass the rules every receiver
// applies, also when the one leaving is the owner.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messenger/facade/legacy_groups.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/pipelines/groups/legacy_rules.h"

namespace orlind::messenger {
namespace {

using Members = std::vector<std::pair<std::string, int>>;

// The actor "alice" may be missing from the list. That does no harm here, because the cases that
// omit her still pass: authorize looks for the actor of the next state.
v1::GroupState state_of(const Members& members) {
  v1::GroupState s;
  s.set_group_id(std::string(16, '\x22'));
  s.set_version(4);
  s.set_name("crew");
  s.set_actor_user_id("alice");
  s.set_actor_ed25519(std::string(32, 'a'));
  for (const auto& [user, role] : members) {
    auto* m = s.add_members();
    m->set_user_id(user);
    m->set_role(role);
  }
  return s;
}

Members members_of(const v1::GroupState& s) {
  Members out;
  for (const auto& m : s.members()) out.emplace_back(m.user_id(), m.role());
  return out;
}

TEST(LegacyLeave, TheLeavingStatePassesTheReceiversRules) {
  struct Case {
    const char* what;
    Members before;
    std::optional<std::string> heir;
    Members after;
  };
  // Order and role both decide the heir. In the first case bob stands before carol, but carol is
  // the first with role 1, so she gets role 2 and dave keeps 1. Role 7 does not count as admin, so
  // in the second case bob inherits and carol's 7 is left as it is.
  const Case cases[] = {
      {"an owner hands over to the first admin",
       {{"me", 2}, {"bob", 0}, {"carol", 1}, {"dave", 1}},
       "carol",
       {{"bob", 0}, {"carol", 2}, {"dave", 1}}},
      {"an owner without admins hands over to the first member",
       {{"bob", 0}, {"me", 2}, {"carol", 7}},
       "bob",
       {{"bob", 2}, {"carol", 7}}},
      {"an owner alone leaves an empty group", {{"me", 2}}, std::nullopt, {}},
      {"a member's leave changes no role",
       {{"alice", 2}, {"me", 0}, {"bob", 1}},
       std::nullopt,
       {{"alice", 2}, {"bob", 1}}},
      {"an admin's leave changes no role",
       {{"alice", 2}, {"me", 1}, {"bob", 0}},
       std::nullopt,
       {{"alice", 2}, {"bob", 0}}},
  };
  const groups::LocalActor me{"me", 3, std::string(32, 'k')};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const v1::GroupState before = state_of(c.before);
    v1::GroupState edited = before;
    // The call edits the list in place and returns the heir, or nullopt when ownership does not
    // move.
    EXPECT_EQ(legacy_groups::drop_own_entry(edited, "me"), c.heir);
    EXPECT_EQ(members_of(edited), c.after);
    // Only the member list is taken from the edited copy; next_state has to supply a later version
    // and "me" as actor, or authorize against the untouched earlier state would refuse.
    const auto next = groups::next_state(me, 1000, before, {}, [&](v1::GroupState& s) {
      *s.mutable_members() = edited.members();
    });
    EXPECT_EQ(groups::validate(next), std::nullopt);
    EXPECT_EQ(groups::authorize(before, next), std::nullopt);
  }
}

}  // namespace
}  // namespace orlind::messenger
