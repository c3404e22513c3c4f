/*
 * Builds signed roster deltas and checks how a Roster applies, holds, refuses and folds them. A
 * delta names its parents by hash: it waits in pending until they have all arrived, then joins
 * items and is folded into entries, and head is derived from the tips. Group supplies the chain of
 * public states, since a delta names one state and is judged against both that state and the
 * current one. Group::delta takes the roster's tips at that moment as parents, so building before
 * or after an apply gives a different graph.
 */
#include "messenger/pipelines/groups/roster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "groups/chain_fixture.h"
#include "messenger/pipelines/groups/proposals.h"

namespace orlind::messenger::groups_v2 {
namespace {

using testing::Device;
using testing::genesis_state;
using testing::outcome;
using testing::sign_state;

// Leaves the group id, actor and state reference unset; build_delta gets what it needs for them
// from the state and the proposer. The defaults describe a visible user who is not an admin.
v1::GroupRosterDeltaBody op(std::int32_t log, std::int32_t kind, std::string user,
                            std::int32_t visibility = kVisible, bool admin = false) {
  v1::GroupRosterDeltaBody b;
  b.set_log(log);
  b.set_op(kind);
  b.set_user_id(std::move(user));
  b.set_visibility(visibility);
  b.set_admin(admin);
  return b;
}

// Values of a delta's log field. An Admin roster refuses 1 as the other log, and 2 is malformed.
constexpr std::int32_t kAdminLog = 0;
constexpr std::int32_t kMemberLog = 1;

struct Group {
  Device owner{"owner"};
  Device admin{"admin"};
  std::vector<GroupV2State> chain;
  std::int64_t clock = 0;  // distinct times keep equal operations distinct deltas

  // Null picks the owner. The clock is raised before use, so the first delta carries time 1 and
  // the next time 2.
  Proposer by(const Device* d) {
    auto p = (d ? *d : owner).proposer();
    p.now_ms = ++clock;
    return p;
  }

  explicit Group(std::int32_t mode = kModeGroup) {
    chain.push_back(
        *verify_genesis(sign_state(genesis_state(owner, {&admin}, mode), owner), owner.key()));
  }
  // Refers into chain, and propose appends to that vector, which may move its elements. A state
  // needed after a later propose must be copied first, as v2h and group_state are below.
  const GroupV2State& head() const { return chain.back(); }
  void propose(std::vector<StateEdit> edits) {
    auto p = propose_many(head(), edits, owner.proposer());
    // A failed ASSERT_TRUE returns from this helper only; the calling test goes on with the old
    // head.
    ASSERT_TRUE(p) << p.error().display();
    chain.push_back(*verify_inner(head(), *p));
  }
  // Two calls with no apply in between give siblings with the same parents. build_delta signs a
  // stranger's or an out-of-range operation too, which lets Refusals leave the judging to the
  // roster. The method is called through this because the parameter by hides it.
  v1::GroupRosterDelta delta(const Roster& r, v1::GroupRosterDeltaBody body,
                             const Device* by = nullptr, const GroupV2State* state = nullptr) {
    return build_delta(state ? *state : head(), r.tips(), r.head, std::move(body), this->by(by));
  }
  // Takes any parents, so a test can shape a graph that no roster has seen yet. They are sorted
  // because a parent list must ascend, and the order of the hashes is not known in advance.
  v1::GroupRosterDelta delta_on(std::vector<std::string> parents, v1::GroupRosterDeltaBody body) {
    std::sort(parents.begin(), parents.end());
    return build_delta(head(), parents, "", std::move(body), by(nullptr));
  }
};

// The hash that parents and tips refer to. It covers the signed body and leaves out the signature.
std::string hash_of(const v1::GroupRosterDelta& d) {
  const auto h = crypto::sha256(crypto::bytes_of(d.signed_delta()));
  return {h.begin(), h.end()};
}

// Entry order depends on the operations folded, since a removal moves the last entry into the gap,
// so lists are compared by user id.
std::vector<RosterEntry> sorted(std::vector<RosterEntry> e) {
  std::sort(e.begin(), e.end(),
            [](const RosterEntry& a, const RosterEntry& b) { return a.user_id < b.user_id; });
  return e;
}

TEST(GroupRoster, OwnDeltaBecomesTheHead) {
  Group g;
  Roster r(RosterLog::Admin);
  const auto d = g.delta(r, op(kAdminLog, kRosterAdd, "alice"));
  ASSERT_EQ(outcome(r.apply_checked(g.head(), g.head(), d)), "ok");
  EXPECT_EQ(r.tips(), std::vector<std::string>{hash_of(d)});
  EXPECT_EQ(r.head, hash_of(d));
  ASSERT_EQ(r.entries.size(), 1u);
  // After the user id come the visibility, the admin flag and the revoked flag.
  EXPECT_EQ(r.entries[0], (RosterEntry{"alice", kVisible, false, false}));
  // Seen again: no change.
  EXPECT_EQ(outcome(r.apply_checked(g.head(), g.head(), d)), "ok");
  EXPECT_EQ(r.items.size(), 1u);

  // Two concurrent children: two tips, merged head.
  const auto a = g.delta(r, op(kAdminLog, kRosterAdd, "bob"));
  const auto b = g.delta(r, op(kAdminLog, kRosterAdd, "carol"));
  ASSERT_TRUE(r.apply_checked(g.head(), g.head(), a));
  ASSERT_TRUE(r.apply_checked(g.head(), g.head(), b));
  EXPECT_EQ(r.tips().size(), 2u);
  EXPECT_EQ(r.head, merge_hash(r.tips()));
  // Recomputes the merged head by hand: SHA-256 over the merge label and then the tip hashes in
  // the order of tips(). With a single tip the head is that tip's own hash.
  std::string manual(labels::group_roster_merge_label);
  for (const auto& t : r.tips()) manual += t;
  const auto h = crypto::sha256(crypto::bytes_of(manual));
  EXPECT_EQ(r.head, std::string(h.begin(), h.end()));
}

TEST(GroupRoster, ParkedDeltasWaitForEveryParent) {
  Group g;
  const auto p1 = g.delta_on({}, op(kAdminLog, kRosterAdd, "p1"));
  const auto p2 = g.delta_on({}, op(kAdminLog, kRosterAdd, "p2"));
  // The removal works only after p1's add, so p1 left in entries would show that the child was
  // folded too early.
  const auto child = g.delta_on({hash_of(p1), hash_of(p2)}, op(kAdminLog, kRosterRemove, "p1"));
  const auto grandchild = g.delta_on({hash_of(child)}, op(kAdminLog, kRosterAdd, "p3"));

  for (bool p1_first : {true, false}) {
    SCOPED_TRACE(p1_first);
    Roster r(RosterLog::Admin);
    const auto held = "roster delta held until the deltas it builds on arrive";
    EXPECT_EQ(outcome(r.apply_checked(g.head(), g.head(), grandchild)), held);
    EXPECT_EQ(outcome(r.apply_checked(g.head(), g.head(), child)), held);
    EXPECT_EQ(outcome(r.apply_checked(g.head(), g.head(), child)), held);  // parked twice
    EXPECT_EQ(r.pending.size(), 2u);
    // One parent is not enough, as the child names both. The second one releases the child, which
    // in turn releases the grandchild, so that one call takes items from 1 to 4.
    ASSERT_TRUE(r.apply_checked(g.head(), g.head(), p1_first ? p1 : p2));
    EXPECT_EQ(r.pending.size(), 2u);
    EXPECT_EQ(r.items.size(), 1u);
    ASSERT_TRUE(r.apply_checked(g.head(), g.head(), p1_first ? p2 : p1));
    EXPECT_TRUE(r.pending.empty());
    EXPECT_TRUE(r.waiting.empty());
    EXPECT_EQ(r.items.size(), 4u);
    EXPECT_EQ(sorted(r.entries), (std::vector<RosterEntry>{{"p2", kVisible, false, false},
                                                           {"p3", kVisible, false, false}}));
    // The grandchild descends from all the other deltas, which makes it the only tip.
    EXPECT_EQ(r.head, hash_of(grandchild));
  }
}

// Any arrival order of the same deltas folds to the same entries and head.
TEST(GroupRoster, ArrivalOrderDoesNotMatter) {
  Group g;
  // The fixed seed keeps the operations and the shape of the graph the same from run to run.
  std::mt19937 rng(7);
  std::vector<v1::GroupRosterDelta> deltas;
  std::vector<std::string> hashes;
  const char* users[] = {"u1", "u2", "u3", "u4"};
  for (int i = 0; i < 30; ++i) {
    // Each earlier delta becomes a parent with a chance of one in five. Only existing deltas are
    // drawn, so no cycle can arise, and a delta that draws none is another root.
    std::vector<std::string> parents;
    for (const auto& h : hashes)
      if (rng() % 5 == 0) parents.push_back(h);
    const std::int32_t ops[] = {kRosterAdd, kRosterRemove, kRosterSetVisibility, kRosterRevoke};
    auto body =
        op(kAdminLog, ops[rng() % 4], users[rng() % 4], static_cast<std::int32_t>(rng() % 2));
    deltas.push_back(g.delta_on(parents, body));
    hashes.push_back(hash_of(deltas.back()));
  }
  Roster reference(RosterLog::Admin);
  // Creation order puts parents before children, so nothing has to wait here. The size check that
  // follows also shows that no delta was refused.
  for (const auto& d : deltas) (void)reference.apply_checked(g.head(), g.head(), d);
  ASSERT_EQ(reference.items.size(), deltas.size());
  for (int round = 0; round < 20; ++round) {
    auto order = deltas;
    std::shuffle(order.begin(), order.end(), rng);
    Roster r(RosterLog::Admin);
    // The result is dropped because held is a normal answer in a shuffled order; nothing may be
    // left pending at the end.
    for (const auto& d : order) (void)r.apply_checked(g.head(), g.head(), d);
    ASSERT_EQ(r.items.size(), deltas.size());
    EXPECT_TRUE(r.pending.empty());
    // Operations on the same user can conflict, such as an add and a revoke of u1 with no path
    // between them. Equal entries in every round mean that the fold order comes from the deltas
    // and not from their arrival.
    EXPECT_EQ(sorted(r.entries), sorted(reference.entries));
    EXPECT_EQ(r.head, reference.head);
  }
}

TEST(GroupRoster, WaitingLimit) {
  Group g;
  Roster r(RosterLog::Admin);
  const std::string missing(32, '\x01');
  // Fills pending to its limit. The deltas must be distinct, because one parked twice takes a
  // single place.
  for (std::size_t i = 0; i < kMaxPendingDeltas; ++i)
    ASSERT_EQ(
        r.apply_checked(g.head(), g.head(),
                        g.delta_on({missing}, op(kAdminLog, kRosterAdd, "u" + std::to_string(i))))
            .error()
            .kind,
        GroupV2Error::Kind::RosterHeld);
  EXPECT_EQ(outcome(r.apply_checked(g.head(), g.head(),
                                    g.delta_on({missing}, op(kAdminLog, kRosterAdd, "over")))),
            "roster delta refused: too many deltas waiting for earlier ones");
  // A root still gets in, since the limit counts waiting deltas and a root waits for nothing.
  EXPECT_EQ(outcome(r.apply_checked(g.head(), g.head(),
                                    g.delta_on({}, op(kAdminLog, kRosterAdd, "root")))),
            "ok");
}

TEST(GroupRoster, ParentLists) {
  const std::string a(32, 'a'), b(32, 'b');
  struct Case {
    const char* what;
    std::vector<std::string> parents;
    bool ok;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 257; ++i) {
    std::string h(32, '\0');
    // Writes i high byte first, so the list ascends: 255 ends in 00 FF and 256 in 01 00.
    // std::string compares bytes as unsigned, so values from 0x80 up keep their order, and the
    // 257-entry row fails on its count alone.
    h[30] = static_cast<char>(i / 256), h[31] = static_cast<char>(i % 256);
    many.push_back(h);
  }
  // Parents must ascend strictly, so a repeated hash fails like a descending pair. An empty list
  // is valid and marks a root.
  const Case cases[] = {
      {"root", {}, true},
      {"ascending", {a, b}, true},
      {"descending", {b, a}, false},
      {"repeated", {a, a}, false},
      {"short entry", {std::string(31, 'a')}, false},
      {"257 entries", many, false},
      {"256 entries", {many.begin(), many.begin() + 256}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    google::protobuf::RepeatedPtrField<std::string> field(c.parents.begin(), c.parents.end());
    auto r = parse_parents(field);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().display(), "malformed: roster parents");
    }
  }
}

TEST(GroupRoster, Refusals) {
  Group g;
  g.propose({edit::RevokeUsers{{"banned"}}});  // version 2
  const GroupV2State v2 = g.head();
  Group channel(kModeChannel);
  const Device stranger{"stranger"};
  const Device late{"late"};

  // named is the state handed to the roster as the one the delta refers to, which may differ from
  // the one it was built on. A null named or current means g.head().
  struct Case {
    const char* what;
    std::function<v1::GroupRosterDelta()> make;
    std::string expected;
    const GroupV2State* named = nullptr;
    const GroupV2State* current = nullptr;
    RosterLog log = RosterLog::Admin;
  };
  Roster empty;
  auto body = [](auto... a) { return op(a...); };
  // The "hidden channel member" row expects ok and marks a border: a channel takes an add that
  // awaits consent but refuses a visible one.
  const std::vector<Case> cases = {
      {"garbage",
       [] {
         v1::GroupRosterDelta d;
         d.set_signed_delta("\xFF\xFF");
         return d;
       },
       "malformed: roster delta"},
      {"another group",
       [&] {
         // The body is decoded, changed and signed again, so that the signature is valid and the
         // group id is what gets refused.
         auto b = body(kAdminLog, kRosterAdd, "x");
         auto d = g.delta(empty, b);
         b = *proto::decode<v1::GroupRosterDeltaBody>(d.signed_delta());
         b.set_group_id(std::string(16, 'o'));
         d.set_signed_delta(proto::encode(b));
         d.set_signature(sign_with(g.owner.signer(), labels::group_roster_label, d.signed_delta()));
         return d;
       },
       "roster delta refused: another group"},
      {"named newer than current", [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "x")); },
       "roster delta refused: the named state is newer than the current one", &v2, &g.chain[0]},
      {"log 2", [&] { return g.delta(empty, body(2, kRosterAdd, "x")); }, "malformed: roster log"},
      {"other log", [&] { return g.delta(empty, body(kMemberLog, kRosterAdd, "x")); },
       "roster delta refused: a delta of the other log"},
      {"no state ref",
       [&] {
         // Put together by hand, because build_delta would fill in the state reference.
         auto b = body(kAdminLog, kRosterAdd, "x");
         b.set_group_id(v2.state.group_id());
         b.set_actor_user_id("owner");
         v1::GroupRosterDelta d;
         d.set_signed_delta(proto::encode(b));
         d.set_signature(sign_with(g.owner.signer(), labels::group_roster_label, d.signed_delta()));
         return d;
       },
       "roster delta refused: no state reference"},
      {"named state is another",
       [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "x"), nullptr, &g.chain[0]); },
       "roster delta refused: the named state is not the given one"},
      {"member log names a channel",
       [&] { return channel.delta(empty, body(kMemberLog, kRosterAdd, "x")); },
       "roster delta refused: the member log never names a channel-mode state", &channel.head(),
       &channel.head(), RosterLog::Unbound},
      {"not an admin", [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "x"), &stranger); },
       "roster delta refused: not signed by an admin device"},
      {"signature by another key",
       [&] {
         // The body is the owner's and only the signature is foreign. The answer is the same as
         // for a delta made by a stranger.
         auto d = g.delta(empty, body(kAdminLog, kRosterAdd, "x"));
         d.set_signature(
             sign_with(stranger.signer(), labels::group_roster_label, d.signed_delta()));
         return d;
       },
       "roster delta refused: not signed by an admin device"},
      {"flipped delta byte",
       [&] {
         // The expected answer shows that the changed bytes still decode, unlike those of the
         // garbage row, and fail at the signature.
         auto d = g.delta(empty, body(kAdminLog, kRosterAdd, "xyz"));
         d.mutable_signed_delta()->back() ^= 1;
         return d;
       },
       "roster delta refused: not signed by an admin device"},
      {"user 0 bytes", [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "")); },
       "malformed: roster user"},
      {"user 129 bytes",
       [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, std::string(129, 'u'))); },
       "malformed: roster user"},
      {"op 0", [&] { return g.delta(empty, body(kAdminLog, 0, "x")); }, "malformed: roster op"},
      {"op 6", [&] { return g.delta(empty, body(kAdminLog, 6, "x")); }, "malformed: roster op"},
      {"visibility 3", [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "x", 3)); },
       "malformed: roster visibility"},
      {"remove the owner", [&] { return g.delta(empty, body(kAdminLog, kRosterRemove, "owner")); },
       "roster delta refused: nobody removes the owner"},
      {"revoke an admin", [&] { return g.delta(empty, body(kAdminLog, kRosterRevoke, "admin")); },
       "roster delta refused: an admin leaves the admin list first"},
      {"admin flag of a member",
       [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "x", kVisible, true)); },
       "roster delta refused: the admin flag follows the public state"},
      {"set admin off for an admin",
       [&] { return g.delta(empty, body(kAdminLog, kRosterSetAdmin, "admin", kVisible, false)); },
       "roster delta refused: the admin flag follows the public state"},
      {"add a revoked user", [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "banned")); },
       "roster delta refused: a revoked user is taken off the list first"},
      {"hidden admin",
       [&] { return g.delta(empty, body(kAdminLog, kRosterAdd, "admin", kHidden, true)); },
       "roster delta refused: admins are visible"},
      {"hidden in the member log",
       [&] { return g.delta(empty, body(kMemberLog, kRosterSetVisibility, "x", kHidden)); },
       "roster delta refused: the member log holds visible entries only", nullptr, nullptr,
       RosterLog::Member},
      {"visible channel member",
       [&] { return channel.delta(empty, body(kAdminLog, kRosterAdd, "x", kVisible)); },
       "roster delta refused: channel members are hidden", &channel.head(), &channel.head()},
      {"hidden channel member",
       [&] { return channel.delta(empty, body(kAdminLog, kRosterAdd, "x", kAwaitingConsent)); },
       "ok", &channel.head(), &channel.head()},
      {"parents out of order",
       [&] {
         // Calls build_delta directly, since delta_on would sort the parents.
         return build_delta(g.head(), {std::string(32, 'b'), std::string(32, 'a')}, "",
                            body(kAdminLog, kRosterAdd, "x"), g.owner.proposer());
       },
       "malformed: roster parents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Unbound, used by the row that names a channel, lets a member log delta past the other-log
    // check so that it reaches the rule on channel-mode states.
    Roster r(c.log);
    const auto d = c.make();
    EXPECT_EQ(outcome(r.apply_checked(c.named ? *c.named : g.head(),
                                      c.current ? *c.current : g.head(), d)),
              c.expected);
    if (c.expected != "ok") {
      // A refusal leaves nothing behind, not even in pending, which sets it apart from a held
      // delta.
      EXPECT_TRUE(r.items.empty() && r.pending.empty() && r.entries.empty() && r.head.empty());
    }
  }

  // Signer rights: since_version after the named state, revoked in it, or gone from the
  // current one.
  Group h;
  h.propose({edit::SetAdmins{{{"owner", {h.owner.key()}, true},
                              {"admin", {h.admin.key()}, false},
                              {"late", {late.key()}, false}}}});  // version 2: late joins
  Roster r(RosterLog::Admin);
  const GroupV2State v2h = h.head();
  h.propose({edit::SetAdmins{{{"owner", {h.owner.key()}, true}, {"late", {late.key()}, false}}},
             edit::NewEpoch{1, std::string(32, 'e'), {}}});  // version 3: admin leaves
  // admin is listed in the named version 2 but gone from version 3, so the current state stops it.
  // The next delta names version 3 itself, where admin is missing from the start, and gets the
  // other message.
  EXPECT_EQ(outcome(r.apply_checked(v2h, h.head(),
                                    h.delta(r, op(kAdminLog, kRosterAdd, "x"), &h.admin, &v2h))),
            "roster delta refused: the signer is no longer an admin");
  EXPECT_EQ(outcome(r.apply_checked(h.head(), h.head(),
                                    h.delta(r, op(kAdminLog, kRosterAdd, "x"), &h.admin))),
            "roster delta refused: not signed by an admin device");

  // The member log is closed while the group is a channel.
  Group turned;
  // The delta names this group-mode state, so it passes the rule on named channel states and is
  // stopped by the current mode.
  const GroupV2State group_state = turned.head();
  turned.propose({edit::SetMode{kModeChannel}});
  Roster members(RosterLog::Member);
  EXPECT_EQ(outcome(members.apply_checked(
                group_state, turned.head(),
                turned.delta(members, op(kMemberLog, kRosterAdd, "x"), nullptr, &group_state))),
            "roster delta refused: the member log is closed while the group is a channel");
}

TEST(GroupRoster, MemberLogNeedsConsent) {
  Group g;
  // What the admin log says about each user. A hidden or waiting entry blocks the add to the
  // member log; a visible entry allows it, and so does having no entry.
  const std::vector<RosterEntry> admin_entries = {{"hidden", kHidden, false, false},
                                                  {"waiting", kAwaitingConsent, false, false},
                                                  {"shown", kVisible, false, false}};
  struct Case {
    const char* user;
    std::string expected;
  };
  const Case cases[] = {
      {"hidden", "roster delta refused: the member has not agreed to be shown"},
      {"waiting", "roster delta refused: the member has not agreed to be shown"},
      {"shown", "ok"},
      {"unknown", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Roster r(RosterLog::Member);
    EXPECT_EQ(
        outcome(r.apply_members_checked(
            g.head(), g.head(), g.delta(r, op(kMemberLog, kRosterAdd, c.user)), admin_entries)),
        c.expected);
  }
  // The consent rule comes first, even for a delta already held.
  Roster r(RosterLog::Member);
  const auto d = g.delta(r, op(kMemberLog, kRosterAdd, "later"));
  ASSERT_TRUE(r.apply_members_checked(g.head(), g.head(), d, {}));
  // A plain repeat is answered with ok, but the admin entries now hide this user, so the same
  // delta is refused.
  EXPECT_FALSE(r.apply_members_checked(g.head(), g.head(), d, {{"later", kHidden, false, false}}));
}

TEST(GroupRoster, FoldAndVisibleOrder) {
  struct Case {
    const char* what;
    std::vector<RosterEntry> before;
    v1::GroupRosterDeltaBody body;
    std::vector<RosterEntry> after;
  };
  const RosterEntry a{"a", kVisible, true, false};
  // On an absent user, remove, set admin and set visibility do nothing, while revoke adds a
  // hidden, revoked entry. Revoking clears the admin flag and keeps the visibility; adding clears
  // the revoked flag.
  const Case cases[] = {
      {"remove absent", {a}, op(0, kRosterRemove, "b"), {a}},
      {"set admin absent", {a}, op(0, kRosterSetAdmin, "b", 0, true), {a}},
      {"set visibility absent", {a}, op(0, kRosterSetVisibility, "b", kHidden), {a}},
      {"revoke absent", {a}, op(0, kRosterRevoke, "b"), {a, {"b", kHidden, false, true}}},
      {"revoke an admin entry",
       {{"a", kVisible, true, false}},
       op(0, kRosterRevoke, "a"),
       {{"a", kVisible, false, true}}},
      {"add over revoked",
       {{"a", kHidden, false, true}},
       op(0, kRosterAdd, "a", kVisible),
       {{"a", kVisible, false, false}}},
      {"remove moves the last entry",
       {a, {"b", 0, false, false}, {"c", 0, false, false}},
       op(0, kRosterRemove, "a"),
       {{"c", 0, false, false}, {"b", 0, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = c.before;
    ByUser by_user;  // out of step on purpose: the fold rebuilds it
    fold(entries, by_user, c.body);
    EXPECT_EQ(entries, c.after);
    ASSERT_EQ(by_user.size(), entries.size());
    // The index must follow moved entries. Removing a from a, b, c puts c into slot 0, so by_user
    // must give 0 for c and 1 for b.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(by_user[entries[i].user_id], i);
  }

  const std::vector<RosterEntry> entries = {
      {"b", kVisible, false, false},         {"a", kVisible, true, false},
      {"ab", kVisible, false, false},        {"h", kHidden, false, false},
      {"w", kAwaitingConsent, false, false}, {"r", kVisible, false, true}};
  std::vector<std::string> ids;
  for (const auto& e : Roster::visible(entries)) ids.push_back(e.user_id);
  // h is hidden, w is waiting and r is revoked in spite of its visible setting, so all three drop
  // out. The rest come back sorted, not in list order.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(Roster::entry(entries, "h")->visibility, kHidden);
  EXPECT_EQ(Roster::entry(entries, "zz"), nullptr);
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
