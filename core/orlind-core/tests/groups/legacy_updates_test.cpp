/*
 * Exercises on_update, which checks a signed group state, writes it to the group's stored row and
 * reports events, profile requests and invite follow-ups. A test builds a state with state(),
 * signs it with signed_update() and passes it to receive(), which runs on_update inside one store
 * transaction. The result is read back through stored() or row_text(). Order of calls matters: the
 * row left by one update decides whether the next is taken, held or dropped.
 */
#include "messenger/pipelines/groups/legacy_updates.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "crypto/ed25519.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;
using State = v1::GroupState;

// The fixture's chat id is derived from this id, so stored() and row_text() see this group alone.
// Tests that set another group id on a state can check only the returned events.
const std::string kGid(16, '\x33');

// Gives one letter per event in the order reported, so a single string comparison checks kinds,
// count and order: "MGC" is a message, then a group change, then a chat change. An unlisted kind
// becomes "?" and breaks the comparison instead of passing unseen.
std::string kinds_of(const std::vector<Event>& events) {
  std::string out;
  for (const auto& e : events) {
    if (std::holds_alternative<events::MessageAdded>(e)) out += "M";
    else if (std::holds_alternative<events::GroupChanged>(e)) out += "G";
    else if (std::holds_alternative<events::ChatChanged>(e)) out += "C";
    else if (std::holds_alternative<events::TypingChanged>(e)) out += "T";
    else out += "?";
  }
  return out;
}

class LegacyUpdates : public ::testing::Test {
 protected:
  // Only these six names own a key pair. state() and signed_update() look the actor up with
  // keys.at, which throws for other names, so a made-up user such as "x3" can be a member but not
  // an actor.
  LegacyUpdates() {
    auto opened = store::Store::open(dir.file("p.db"), store::testing::root_key(7));
    EXPECT_TRUE(opened);
    MessengerConfig config;
    config.user_id = "me";
    config.device_id = 1;
    shared = test_support::context(std::move(config), std::move(*opened), {.clock = &clock});
    for (const char* who : {"o", "a", "b", "c", "d", "me"}) keys.emplace(who, crypto::Ed25519KeyPair::generate());
  }

  // dir and clock are declared before shared and so are destroyed after it: the store's file lies
  // in dir, and the context was given a pointer to clock.
  test_support::TempDir dir;
  util::ManualClock clock;
  std::unique_ptr<Shared> shared;
  Typing typing;
  std::map<std::string, crypto::Ed25519KeyPair> keys;
  const std::string chat = chat_id(kGid);

  // Version `v` by `actor` with the given members (first is the owner) and admins.
  State state(std::uint64_t v, const std::string& actor, const Ids& members, const Ids& admins = {},
              std::vector<v1::GroupChange> changes = {}) {
    State s;
    s.set_group_id(kGid);
    s.set_version(v);
    s.set_name("crew");
    s.set_actor_user_id(actor);
    const auto& pk = keys.at(actor).public_key();
    s.set_actor_ed25519(std::string(pk.begin(), pk.end()));
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto* m = s.add_members();
      m->set_user_id(members[i]);
      // Roles are 2 for the owner, 1 for an admin and 0 for a plain member; the bool from the
      // search turns into 1 or 0. Members {"o", "me", "b"} with admins {"b"} get 2, 0, 1.
      m->set_role(i == 0 ? 2 : std::find(admins.begin(), admins.end(), members[i]) != admins.end());
    }
    for (auto& c : changes) *s.add_changes() = c;
    return s;
  }

  // Signs the label followed by the very bytes placed in signed_state. The key is picked by
  // actor_user_id, not by the key written in the state, so a test can make the two disagree. The
  // outer group_id is not under the signature.
  v1::GroupInfoUpdate signed_update(const State& s, std::string_view label = "vexon/group-state/v1") {
    v1::GroupInfoUpdate u;
    u.set_group_id(s.group_id());
    u.set_signed_state(s.SerializeAsString());
    const std::string msg = std::string(label) + u.signed_state();
    auto sig = keys.at(s.actor_user_id())
                   .sign(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
    u.set_signature(std::string(sig.begin(), sig.end()));
    return u;
  }

  Applied receive(const v1::GroupInfoUpdate& u, std::string sender = "",
                  ActorKeyStatus status = ActorKeyStatus::Confirmed) {
    // An empty sender stands for the state's own actor. Updates whose state does not parse must
    // name a sender, since the parse result is not looked at here.
    if (sender.empty()) {
      State s;
      s.ParseFromString(u.signed_state());
      sender = s.actor_user_id();
    }
    auto db = shared->db();
    auto r = db->atomically([&](store::Store& st) -> std::expected<Applied, store::StoreError> {
      return on_update(st, *shared, typing, sender, status, u, 1000);
    });
    EXPECT_TRUE(r) << r.error().message();
    // A store error fails the test at the line above; the empty Applied only lets the caller run
    // on.
    return r ? std::move(*r) : Applied{};
  }

  std::optional<Group> stored() {
    auto db = shared->db();
    return *Group::load(*db, chat);
  }
  // Raw bytes of the row, or an empty string when there is none. Comparing them shows a write even
  // if it raised no event.
  std::string row_text() {
    auto db = shared->db();
    auto b = *store::groups(*db).record(chat);
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
};

TEST_F(LegacyUpdates, FirstStateCreatesTheRowAndLaterOnesAdvance) {
  // The empty change only makes room for index 0, which is filled with the kCreated change before
  // the state is signed.
  auto v1s = state(1, "o", {"o", "me", "b"}, {}, {v1::GroupChange()});
  v1::GroupChange created;
  created.set_kind(kCreated);
  *v1s.mutable_changes(0) = created;
  auto a = receive(signed_update(v1s));
  EXPECT_EQ(kinds_of(a.events), "MGC");
  // Profiles are asked for in member order, leaving out the own user "me".
  EXPECT_EQ(a.profile_requests, (Ids{"o", "b"}));
  auto g = stored();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->state.version(), 1u);
  // A first state has no predecessor, so no base is recorded.
  EXPECT_FALSE(g->record.base);
  EXPECT_EQ(g->record.signature.size(), 64u);

  // Signed under the newer label, taken across a missing version.
  auto v3 = state(3, "o", {"o", "me", "b", "c"});
  // Version 2 is missing, yet 3 is taken at once because its actor "o" is already the owner in the
  // stored version 1. It carries no changes, and no message event comes with it.
  EXPECT_EQ(kinds_of(receive(signed_update(v3, "orlind/group-state/v1")).events), "GC");
  g = stored();
  EXPECT_EQ(g->state.version(), 3u);
  const std::string first = v1s.SerializeAsString();
  // The base is now the serialized state that was replaced, here version 1, byte for byte.
  EXPECT_EQ(g->record.base, std::optional<RowBytes>(RowBytes(first.begin(), first.end())));
  // The missing version, arriving late, is older now.
  EXPECT_EQ(kinds_of(receive(signed_update(state(2, "o", {"o", "me"}))).events), "");
  EXPECT_EQ(stored()->state.version(), 3u);
}

TEST_F(LegacyUpdates, HostileUpdatesAreDroppedWithNothingStored) {
  // With version 5 stored, 4 counts as older and 6 as the direct successor.
  ASSERT_TRUE(receive(signed_update(state(5, "o", {"o", "me", "b"}))).events.size());
  const std::string before = row_text();

  struct Case {
    const char* what;
    v1::GroupInfoUpdate update;
    std::string sender;
    ActorKeyStatus status = ActorKeyStatus::Confirmed;
  };
  std::vector<Case> cases;
  // An acceptable next state by the owner; most cases below start from it and spoil one thing.
  auto later = state(6, "o", {"o", "me", "b", "c"});
  {
    auto u = signed_update(later);
    u.set_signed_state("\xff\xff garbage");
    cases.push_back({"undecodable state", u, "o"});
  }
  {
    auto u = signed_update(later);
    (*u.mutable_signature())[5] ^= 1;
    cases.push_back({"bad signature", u, "o"});
  }
  {
    auto u = signed_update(later);
    u.mutable_signature()->pop_back();
    cases.push_back({"63-byte signature", u, "o"});
  }
  {
    auto u = signed_update(later, "");
    cases.push_back({"signed without label", u, "o"});
  }
  {
    auto u = signed_update(later);
    // The signature still verifies, as it covers only the label and the state. What gives the
    // update away is that the outer id differs from the one inside the state.
    u.set_group_id(std::string(16, '\x44'));
    cases.push_back({"wrong group id", u, "o"});
  }
  cases.push_back({"older revision", signed_update(state(4, "o", {"o", "me", "b", "c"})), "o"});
  // Version 6 directly follows 5, so no state in between could still make "b" an admin. It is
  // refused outright, where a later version by the same kind of actor would be held.
  cases.push_back({"non-admin adds", signed_update(state(6, "b", {"o", "me", "b", "c"})), "b"});
  {
    auto s = later;
    // This state and the next two carry a valid owner signature, which leaves the content's size
    // as the ground for refusal.
    s.set_name(std::string(65, 'n'));
    cases.push_back({"oversized name", signed_update(s), "o"});
  }
  {
    auto s = later;
    // Comes on top of the four members already in the state, 104 in all.
    for (int i = 0; i < 100; ++i) s.add_members()->set_user_id("u" + std::to_string(i));
    cases.push_back({"too many members", signed_update(s), "o"});
  }
  {
    auto s = later;
    s.set_avatar_jpeg(std::string(49153, '\xff'));
    cases.push_back({"oversized avatar", signed_update(s), "o"});
  }
  {
    // The actor key names another device.
    auto s = later;
    const auto& pk = keys.at("c").public_key();
    s.set_actor_ed25519(std::string(pk.begin(), pk.end()));
    // Signed with the key of "o", because the actor's user id is unchanged, while the state names
    // the key of "c".
    cases.push_back({"key of someone else", signed_update(s), "o"});
    auto u = signed_update(later);
    u.set_signed_state(s.SerializeAsString());
    cases.push_back({"state swapped under signature", u, "o"});
  }
  cases.push_back({"mismatched key", signed_update(later), "o", ActorKeyStatus::Mismatch});
  // Unconfirmed: an admin actor sent by a plain member, and a state naming the owner as
  // actor but sent (and so signed) by an admin.
  {
    auto s = state(6, "a", {"o", "me", "b", "c"});
    cases.push_back({"unconfirmed via member", signed_update(s), "b", ActorKeyStatus::Unconfirmed});
  }
  cases.push_back({"unconfirmed, sender is not the actor", signed_update(later), "b",
                   ActorKeyStatus::Unconfirmed});
  for (const auto& c : cases) {
    auto a = receive(c.update, c.sender, c.status);
    EXPECT_TRUE(a.events.empty()) << c.what;
    EXPECT_EQ(row_text(), before) << c.what;
  }
}

TEST_F(LegacyUpdates, HeldStatesAreReplayedInVersionOrder) {
  // 5 current; 6 (owner) makes b an admin, 7 (b) adds c, 8 (b) removes d.
  ASSERT_FALSE(receive(signed_update(state(5, "o", {"o", "me", "b", "d"}))).events.empty());
  auto v6 = state(6, "o", {"o", "me", "b", "d"}, {"b"});
  auto v7 = state(7, "b", {"o", "me", "b", "d", "c"}, {"b"});
  auto v8 = state(8, "b", {"o", "me", "b", "c"}, {"b"});
  // In version 5 "b" is a plain member, so 8 and 7 cannot be judged until the missing 6 arrives.
  // They are kept in the row and raise no events.
  EXPECT_TRUE(receive(signed_update(v8)).events.empty());
  EXPECT_TRUE(receive(signed_update(v7)).events.empty());
  EXPECT_TRUE(receive(signed_update(v7)).events.empty());  // held once
  EXPECT_EQ(stored()->record.pending.size(), 2u);
  auto a = receive(signed_update(v6));
  // Version 6 makes "b" an admin, which in turn makes the held 7 and 8 acceptable. One call thus
  // applies three states, with one "GC" pair for each.
  EXPECT_EQ(kinds_of(a.events), "GCGCGC");
  auto g = stored();
  EXPECT_EQ(g->state.version(), 8u);
  EXPECT_TRUE(g->record.pending.empty());
}

TEST_F(LegacyUpdates, PendingListIsCapped) {
  ASSERT_FALSE(receive(signed_update(state(1, "o", {"o", "me", "b"}))).events.empty());
  // Starting at 3 leaves version 2 missing, so each state by the plain member "b" is held. The
  // loop sends kMaxPending + 1 of them, one more than the list may keep.
  for (std::uint64_t v = 3; v < 3 + kMaxPending + 1; ++v)
    receive(signed_update(state(v, "b", {"o", "me", "b", "x" + std::to_string(v)})));
  EXPECT_EQ(stored()->record.pending.size(), kMaxPending);
}

TEST_F(LegacyUpdates, RemovalClearsMembershipAndInviteFollowUps) {
  auto s = state(1, "o", {"o", "me"}, {});
  s.set_invite_id("inv1");
  s.set_invite_key(std::string(32, 'k'));
  s.set_invite_owner_user_id("me");
  auto a = receive(signed_update(s));
  // An invite owned by the own user has to be refreshed by this device, so the chat is reported.
  EXPECT_EQ(a.invite_to_refresh, chat);
  EXPECT_FALSE(a.invite_to_delete);

  auto renewed = state(2, "o", {"o", "me"});
  renewed.set_invite_id("inv2");
  renewed.set_invite_key(std::string(32, 'j'));
  renewed.set_invite_owner_user_id("me");
  a = receive(signed_update(renewed));
  // A changed invite id does both jobs in one update: the replaced "inv1" is to be deleted and the
  // chat, now with "inv2", refreshed.
  EXPECT_EQ(a.invite_to_delete, "inv1");
  EXPECT_EQ(a.invite_to_refresh, chat);

  auto removed = state(3, "o", {"o"});
  a = receive(signed_update(removed));
  // "me" is no longer listed, so its invite is to be deleted and nothing is left to refresh.
  EXPECT_EQ(a.invite_to_delete, "inv2");
  EXPECT_FALSE(a.invite_to_refresh);
  // The state that removes the own user is itself stored, so 4 and 5 below are judged against
  // version 3.
  EXPECT_EQ(stored()->state.version(), 3u);
  // Still not listed: dropped.
  EXPECT_TRUE(receive(signed_update(state(4, "o", {"o", "b"}))).events.empty());
  // Listed again by a later state: taken.
  EXPECT_FALSE(receive(signed_update(state(5, "o", {"o", "me"}))).events.empty());
}

TEST_F(LegacyUpdates, UnconfirmedKeysNeedAnAdminSenderOrTheOwnUserOutside) {
  auto s = state(1, "a", {"o", "me", "a"}, {"a"});
  // No row exists yet; the sender is the actor and is an admin in the state being delivered.
  EXPECT_FALSE(receive(signed_update(s), "a", ActorKeyStatus::Unconfirmed).events.empty());
  // The own user's other device, for a group this device is outside of.
  auto other = state(1, "me", {"me", "o"});
  auto* ms = other.mutable_members();
  ms->Mutable(0)->set_role(2);
  ms->Mutable(1)->set_role(0);
  // An id without a stored row is what puts this device outside the group. It is set before
  // signing, so the inner and outer ids agree.
  other.set_group_id(std::string(16, '\x55'));
  EXPECT_FALSE(receive(signed_update(other), "me", ActorKeyStatus::Unconfirmed).events.empty());
  // The own user's other device relays a state another member signed, for a group this
  // device is outside of: taken, whoever the actor is.
  auto relayed = state(3, "o", {"o", "me", "b"});
  relayed.set_group_id(std::string(16, '\x66'));
  EXPECT_FALSE(receive(signed_update(relayed), "me", ActorKeyStatus::Unconfirmed).events.empty());
  // Once this device is in the group, a relay by the own user of someone else's state no
  // longer vouches for it.
  auto later = state(2, "o", {"o", "me", "a", "b"}, {"a"});
  // The first update of this test stored kGid with "me" as a member, so this group is no longer an
  // outside one.
  EXPECT_TRUE(receive(signed_update(later), "me", ActorKeyStatus::Unconfirmed).events.empty());
  EXPECT_EQ(stored()->state.version(), 1u);
}

TEST_F(LegacyUpdates, ProfileRequestsStopAtThirty) {
  Ids members{"o", "me"};
  // Makes 42 members, 41 of them other than "me", which is more than one update may ask profiles
  // for.
  for (int i = 0; i < 40; ++i) members.push_back("p" + std::to_string(i));
  auto a = receive(signed_update(state(1, "o", members)));
  EXPECT_EQ(a.profile_requests.size(), kMaxProfileRequests);
}

}  // namespace
}  // namespace orlind::messenger::groups
