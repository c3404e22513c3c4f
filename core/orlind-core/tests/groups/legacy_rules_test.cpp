/*
 * Checks the rules that decide whether a received group state is taken. validate looks at one
 * state alone, authorize compares it with its predecessor, and authorize_fresh handles a state
 * that has none to compare with. judge combines such checks with the version and, for two states
 * of equal version, with tie_key, and returns a Verdict. The tables change a copy of one base
 * state and compare the exact refusal text, where nullopt means accepted, so they also fix which
 * rule is reported first when several are broken.
 */
#include "messenger/pipelines/groups/legacy_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orlind::messenger::groups {
namespace {

using State = v1::GroupState;

// owner "o", admin "a", members "m" and "n"; version 5, actor the owner.
State base_state() {
  State s;
  s.set_group_id(std::string(16, 'G'));
  s.set_version(5);
  s.set_name("crew");
  s.set_actor_user_id("o");
  s.set_actor_ed25519(std::string(32, 'k'));
  auto add = [&](const char* id, int role) {
    auto* m = s.add_members();
    m->set_user_id(id);
    m->set_role(role);
  };
  // Position and spelling both matter: a later case swaps entries 0 and 1, and the fork tests need
  // "a" and "m" to sort before "o".
  add("o", 2);
  add("a", 1);
  add("m", 0);
  add("n", 0);
  return s;
}

// An id that is not listed changes nothing and raises no error, so a mistyped id would leave a
// case without its change.
void set_role(State& s, std::string_view id, int role) {
  for (auto& m : *s.mutable_members())
    if (m.user_id() == id) m.set_role(role);
}
// Removes the first match only and keeps the order of the rest. It returns at once because the
// deletion shifts the later indices.
void drop(State& s, std::string_view id) {
  auto* ms = s.mutable_members();
  for (int i = 0; i < ms->size(); ++i)
    if (ms->Get(i).user_id() == id) {
      ms->DeleteSubrange(i, 1);
      return;
    }
}
// Appends without looking for a duplicate, which the "twice" case relies on.
void add(State& s, const std::string& id, int role = 0) {
  auto* m = s.add_members();
  m->set_user_id(id);
  m->set_role(role);
}

// Counts pieces, not bytes: 64 pieces of two bytes make 128 bytes but 64 characters, which is how
// the name limit counts.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

struct ValidateCase {
  const char* what;
  std::function<void(State&)> change;
  Refusal expected;
};

TEST(LegacyRules, ValidateTable) {
  // Several cases sit on both sides of a limit: 64 and 65 characters of name, 512 and 513 of
  // description, 4 and 5 seconds of timer. An unset timer passes, as the unchanged base state
  // shows. An empty member list is exempt from the owner rule.
  const std::vector<ValidateCase> cases = {
      {"well formed", [](State&) {}, std::nullopt},
      {"version 0", [](State& s) { s.set_version(0); }, "group id or version"},
      {"15-byte id", [](State& s) { s.set_group_id(std::string(15, 'G')); }, "group id or version"},
      {"101 members, one empty id",
       [](State& s) {
         // The base has 4 members, so 4 + 1 + 96 = 101. The empty id breaks a second rule, and the
         // expected text shows that the count is checked first.
         add(s, "");
         for (int i = 0; i < 96; ++i) add(s, "u" + std::to_string(i));
       },
       "too many members"},
      {"empty id", [](State& s) { add(s, ""); }, "member list"},
      {"129-byte id", [](State& s) { add(s, std::string(129, 'x')); }, "member list"},
      {"128-byte id", [](State& s) { add(s, std::string(128, 'x')); }, std::nullopt},
      {"twice", [](State& s) { add(s, "m"); }, "member list"},
      {"no owner", [](State& s) { set_role(s, "o", 1); }, "exactly one owner"},
      {"two owners", [](State& s) { set_role(s, "a", 2); }, "exactly one owner"},
      {"empty list", [](State& s) { s.clear_members(); }, std::nullopt},
      {"blank name", [](State& s) { s.set_name(" \t\u00a0"); }, "name or description"},
      {"64 two-byte chars", [](State& s) { s.set_name(repeat("\xc3\xa9", 64)); }, std::nullopt},
      {"65 chars", [](State& s) { s.set_name(std::string(65, 'x')); }, "name or description"},
      {"512 desc", [](State& s) { s.set_description(std::string(512, 'd')); }, std::nullopt},
      {"513 desc", [](State& s) { s.set_description(std::string(513, 'd')); }, "name or description"},
      {"3-byte avatar", [](State& s) { s.set_avatar_jpeg("\xff\xd8\xff"); }, "avatar"},
      {"4-byte avatar", [](State& s) { s.set_avatar_jpeg(std::string("\xff\xd8\xff\x00", 4)); }, std::nullopt},
      {"49153 avatar", [](State& s) { s.set_avatar_jpeg("\xff\xd8\xff" + std::string(49150, 'j')); }, "avatar"},
      {"not a jpeg", [](State& s) { s.set_avatar_jpeg("\x89PNG"); }, "avatar"},
      {"31-byte key",
       [](State& s) {
         // Id and owner are valid here, so the key's length alone causes the refusal. The id
         // switches these checks on: in "key without id" a one-byte key passes.
         s.set_invite_id("i");
         s.set_invite_key(std::string(31, 'k'));
         s.set_invite_owner_user_id("o");
       },
       "invite"},
      {"no invite owner",
       [](State& s) {
         s.set_invite_id("i");
         s.set_invite_key(std::string(32, 'k'));
       },
       "invite"},
      {"65-byte invite id",
       [](State& s) {
         s.set_invite_id(std::string(65, 'i'));
         s.set_invite_key(std::string(32, 'k'));
         s.set_invite_owner_user_id("o");
       },
       "invite"},
      {"key without id", [](State& s) { s.set_invite_key("x"); }, std::nullopt},
      {"no actor", [](State& s) { s.clear_actor_user_id(); }, "actor"},
      {"short actor key", [](State& s) { s.set_actor_ed25519(std::string(31, 'k')); }, "actor"},
      {"timer 4", [](State& s) { s.set_expires_in_s(4); }, "timer"},
      {"timer 5", [](State& s) { s.set_expires_in_s(5); }, std::nullopt},
      {"timer year", [](State& s) { s.set_expires_in_s(31536000); }, std::nullopt},
      {"timer year+1", [](State& s) { s.set_expires_in_s(31536001); }, "timer"},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps changes from piling up.
    State s = base_state();
    c.change(s);
    EXPECT_EQ(validate(s), c.expected) << c.what;
  }
}

struct AuthorizeCase {
  const char* what;
  const char* actor;
  std::function<void(State&)> change;  // applied to a copy of the earlier state at version 6
  Refusal expected;
};

TEST(LegacyRules, AuthorizeTable) {
  const std::vector<AuthorizeCase> cases = {
      {"owner renames", "o", [](State& s) { s.set_name("new"); }, std::nullopt},
      {"same version", "o", [](State& s) { s.set_version(5); }, "not a later version of this group"},
      {"other group", "o", [](State& s) { s.set_group_id(std::string(16, 'H')); },
       "not a later version of this group"},
      {"outsider", "x", [](State&) {}, "the actor is not a member"},
      {"member leaves", "m", [](State& s) { drop(s, "m"); }, std::nullopt},
      {"owner leaves alone", "o", [](State& s) { drop(s, "o"); }, "exactly one owner"},
      {"owner leaves, hands over", "o",
       [](State& s) {
         // Exactly one owner remains because the promotion comes in the same state. Without it,
         // the case above is refused by the owner rule that validate also has.
         drop(s, "o");
         set_role(s, "a", 2);
       },
       std::nullopt},
      {"member leaves and adds", "m",
       [](State& s) {
         // Leaving needs no admin role, but it does not cover other changes in the same state.
         drop(s, "m");
         add(s, "z");
       },
       "only admins add members"},
      {"member adds", "m", [](State& s) { add(s, "z"); }, "only admins add members"},
      {"admin adds an admin", "a", [](State& s) { add(s, "z", 1); }, "new members join as members"},
      {"admin adds", "a", [](State& s) { add(s, "z"); }, std::nullopt},
      {"admin removes two", "a",
       [](State& s) {
         drop(s, "m");
         drop(s, "n");
       },
       std::nullopt},
      {"admin removes one and self", "a",
       [](State& s) {
         // The actor was an admin before, but its own entry is gone as well, so it may not remove
         // m along with itself. Compare the case above, where a stays and removes two.
         drop(s, "m");
         drop(s, "a");
       },
       "only admins remove others"},
      {"member removes other", "m", [](State& s) { drop(s, "n"); }, "only admins remove others"},
      {"admin removes owner, takes over", "a",
       [](State& s) {
         // One owner is left, so the shape of the state is valid and the refusal comes from the
         // removal rule.
         drop(s, "o");
         set_role(s, "a", 2);
       },
       "nobody removes the owner"},
      {"admin removes owner keeping one", "a",
       [](State& s) {
         drop(s, "o");
         drop(s, "m");
         set_role(s, "n", 2);
       },
       "nobody removes the owner"},
      {"owner demotes self, new owner first", "o",
       [](State& s) {
         // The role changes equal those of the next case; only the list order differs. Here "a" is
         // met first, as a new owner, while there "o" is met first, as an owner losing the role.
         // The first offending entry decides the text.
         s.mutable_members()->SwapElements(0, 1);
         set_role(s, "a", 2);
         set_role(s, "o", 1);
       },
       "ownership moves only when the owner leaves"},
      {"owner demotes self, old owner first", "o",
       [](State& s) {
         set_role(s, "a", 2);
         set_role(s, "o", 1);
       },
       "the owner stays owner"},
      {"member promotes", "m", [](State& s) { set_role(s, "n", 1); }, "only admins change roles"},
      {"admin promotes", "a", [](State& s) { set_role(s, "n", 1); }, std::nullopt},
      {"role 7 reads as member", "a", [](State& s) { set_role(s, "n", 7); }, std::nullopt},
      {"member renames, open", "m", [](State& s) { s.set_name("new"); }, std::nullopt},
      {"member sets timer, open", "m", [](State& s) { s.set_expires_in_s(60); }, std::nullopt},
      {"member changes link", "m",
       [](State& s) {
         // The invite itself is complete and valid, so only the actor's role can cause the
         // refusal.
         s.set_invite_id("i");
         s.set_invite_key(std::string(32, 'k'));
         s.set_invite_owner_user_id("m");
       },
       "only admins change settings and the link"},
      {"member locks editing", "m", [](State& s) { s.set_only_admins_can_edit(true); },
       "only admins change settings and the link"},
  };
  for (const auto& c : cases) {
    State old = base_state();
    State next = old;
    // Version and actor are set before the change runs, so a case can override them, as "same
    // version" does by going back to 5.
    next.set_version(6);
    next.set_actor_user_id(c.actor);
    c.change(next);
    EXPECT_EQ(authorize(old, next), c.expected) << c.what;
  }

  // With editing locked, a member's rename or timer change is refused; an admin's is not.
  State locked = base_state();
  // The lock is set on the earlier state and copied into the next one, so the lock itself does not
  // count as a change.
  locked.set_only_admins_can_edit(true);
  for (auto change : {std::function<void(State&)>([](State& s) { s.set_name("new"); }),
                      std::function<void(State&)>([](State& s) { s.set_expires_in_s(60); })}) {
    State next = locked;
    next.set_version(6);
    next.set_actor_user_id("m");
    change(next);
    EXPECT_EQ(authorize(locked, next), "only admins edit the group");
    // Only the actor differs from the refused state, which ties the refusal to the role.
    next.set_actor_user_id("a");
    EXPECT_EQ(authorize(locked, next), std::nullopt);
  }
}

TEST(LegacyRules, FreshStatesNeedTheOwnUserAndAnAdminActor) {
  State s = base_state();
  EXPECT_EQ(authorize_fresh(s, "m"), std::nullopt);
  EXPECT_EQ(authorize_fresh(s, "x"), "not for me");
  // A listed plain member is not enough as actor; the owner "o" above counts as an admin.
  s.set_actor_user_id("n");
  EXPECT_EQ(authorize_fresh(s, "m"), "the actor is not an admin");
  // The actor is still "n", so two rules are broken; the shape check is reported first.
  s.set_version(0);
  EXPECT_EQ(authorize_fresh(s, "m"), "group id or version");
}

// Builds the group as judge sees it: the record's bytes and the parsed state come from the same
// message, and base, when given, is the serialized predecessor.
Group stored(const State& s, bool joining = false, std::optional<State> base = std::nullopt) {
  const std::string b = s.SerializeAsString();
  GroupRecord r{RowBytes(b.begin(), b.end()), std::nullopt, joining, {}, {}};
  if (base) {
    const std::string bb = base->SerializeAsString();
    r.base = RowBytes(bb.begin(), bb.end());
  }
  return Group{chat_id(s.group_id()), std::move(r), s};
}

// judge takes the parsed state and its bytes separately; both must describe the same message.
Verdict judge_of(const Group* g, std::string_view me, const State& s) {
  return judge(g, me, s, s.SerializeAsString());
}

TEST(LegacyRules, JudgeOrdersVersionsAndForks) {
  const State cur = base_state();
  const Group g = stored(cur);

  State later = cur;
  later.set_actor_user_id("m");
  add(later, "z");  // not allowed for a plain member
  // From 5 to 7 one version is skipped, and it could have made m an admin, so the state is held
  // rather than dropped.
  later.set_version(7);
  EXPECT_EQ(judge_of(&g, "n", later), Verdict::Hold);
  // Version 6 follows 5 directly, so no version in between can justify the change and the refusal
  // is final.
  later.set_version(6);
  EXPECT_EQ(judge_of(&g, "n", later), Verdict::Ignore);
  later.set_actor_user_id("a");
  later.set_version(9);  // authorized: taken across the gap
  EXPECT_EQ(judge_of(&g, "n", later), Verdict::Advance);
  State older = cur;
  older.set_version(4);
  EXPECT_EQ(judge_of(&g, "n", older), Verdict::Ignore);
  EXPECT_EQ(judge_of(&g, "n", cur), Verdict::Ignore);  // the stored state again

  // A fork of version 5: the smaller actor id wins, then the lower device, then the digest.
  State fork = cur;
  fork.set_actor_user_id("a");
  fork.set_name("fork");
  EXPECT_EQ(judge_of(&g, "n", fork), Verdict::Replace);  // "a" < "o"; no base: fresh rule
  State loser = cur;
  loser.set_name("late");
  loser.set_actor_device_id(1);  // same actor, higher device
  EXPECT_EQ(judge_of(&g, "n", loser), Verdict::Ignore);
  State a_dev0 = fork, a_dev1 = fork;
  a_dev1.set_actor_device_id(1);
  // Both forks have actor "a" and version 5, so the device decides. Judging them in both
  // directions shows that device 0 wins whichever arrived first.
  const Group ga = stored(a_dev1);
  EXPECT_EQ(judge_of(&ga, "n", a_dev0), Verdict::Replace);
  const Group ga0 = stored(a_dev0);
  EXPECT_EQ(judge_of(&ga0, "n", a_dev1), Verdict::Ignore);
  State x = fork, y = fork;
  y.set_name("other");
  // Actor and device are equal, so the digest decides. The test computes both keys instead of
  // assuming an order, and when they differ exactly one direction replaces, so both receivers end
  // with the same state.
  const auto kx = tie_key(x, x.SerializeAsString()), ky = tie_key(y, y.SerializeAsString());
  const Group gx = stored(x), gy = stored(y);
  EXPECT_EQ(judge_of(&gx, "n", y), ky < kx ? Verdict::Replace : Verdict::Ignore);
  EXPECT_EQ(judge_of(&gy, "n", x), kx < ky ? Verdict::Replace : Verdict::Ignore);

  // With a base, the winner must follow the base.
  State prev = cur;
  // Version 4 is the predecessor shared by both states of version 5. The fork could not be
  // authorized against the stored state, since its version is not later than 5.
  prev.set_version(4);
  const Group with_base = stored(cur, false, prev);
  EXPECT_EQ(judge_of(&with_base, "n", fork), Verdict::Replace);
  State bad_fork = fork;
  bad_fork.set_actor_user_id("m");  // a member, smaller than "o", adds someone
  add(bad_fork, "z");
  // "m" sorts before "o" and so wins the tie, but adding a member is not allowed to it under the
  // base, so winning alone does not replace the stored state.
  EXPECT_EQ(judge_of(&with_base, "n", bad_fork), Verdict::Ignore);
}

TEST(LegacyRules, JudgeTakesFreshStatesWhenJoiningOrNotListed) {
  State s = base_state();
  s.set_version(2);  // older than anything stored: joining ignores versions
  const Group joining = stored(base_state(), true);
  EXPECT_EQ(judge_of(&joining, "m", s), Verdict::Advance);
  // With no stored group the fresh rule applies too: the state must list the own user and come
  // from an admin.
  EXPECT_EQ(judge_of(nullptr, "m", s), Verdict::Advance);
  EXPECT_EQ(judge_of(nullptr, "x", s), Verdict::Ignore);
  s.set_actor_user_id("n");
  EXPECT_EQ(judge_of(&joining, "m", s), Verdict::Ignore);

  // Removed: only a later state that lists the own user again.
  State gone = base_state();
  // The stored group stays at version 5 but no longer lists "m", the own user of the calls below.
  drop(gone, "m");
  const Group removed = stored(gone);
  State back = base_state();
  back.set_version(6);
  EXPECT_EQ(judge_of(&removed, "m", back), Verdict::Advance);
  back.set_version(5);
  EXPECT_EQ(judge_of(&removed, "m", back), Verdict::Ignore);
  State still_gone = gone;
  // A higher version alone is not enough: 7 is later than 5, but the list still lacks the own
  // user.
  still_gone.set_version(7);
  EXPECT_EQ(judge_of(&removed, "m", still_gone), Verdict::Ignore);
}

TEST(LegacyRules, TieKeyComparesBytesUnsigned) {
  State a = base_state(), b = base_state();
  // As signed chars 0x80 would be -128 and sort before 0x7f; unsigned it is 128 against 127. The
  // equal second argument and device leave the decision to the actor id.
  a.set_actor_user_id("\x7f");
  b.set_actor_user_id("\x80");
  EXPECT_LT(tie_key(a, "x"), tie_key(b, "x"));
  b.set_actor_user_id("\x7f\x01");  // a proper prefix is smaller
  EXPECT_LT(tie_key(a, "x"), tie_key(b, "x"));
}

}  // namespace
}  // namespace orlind::messenger::groups
