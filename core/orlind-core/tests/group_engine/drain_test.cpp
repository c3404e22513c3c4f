// What the drain does with the log's entries besides posts: a state is kept only when every
// admin device key it adds is bound to its user, an admin device lets in a joiner whose proof
// holds, and roster deltas parked for a state not held yet are filed once that state comes.
#include "messenger/pipelines/group_engine/drain.h"

#include <gtest/gtest.h>

#include "group_engine/admin_group.h"
#include "group_engine/intake_fixture.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/state_intake.h"
#include "messenger/pipelines/groups/group_links.h"
#include "messenger/pipelines/groups/roster.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::add_admin;

const std::string kStateKey(32, 't');

class DrainTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    auto db = engine().shared().db();
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    keys.state_key = crypto::SecretBytes::from_text(kStateKey);
    keys.roster_key = crypto::SecretBytes::from_text(std::string(32, 'r'));
    keys.admin_key = crypto::SecretBytes::from_text(std::string(32, 'a'));
    ASSERT_TRUE(keys.save(*db, kChat));
  }

  // A member's post at `gseq` carrying `d` sealed under the roster key.
  // The poster's first post announces its session.
  v1::GroupLogEntry carrying(Poster& p, std::uint64_t gseq, const v1::GroupRosterDelta& d) {
    v1::Content inner;
    *inner.mutable_group_roster_delta() = d;
    const bool first = announced_.insert(&p).second;
    auto post = p.post(gseq, text("ignored", 'x'), first, [&](v1::GroupPlaintext& pl) {
      pl.clear_content();
      pl.set_roster_sealed(group_log::seal(std::string(32, 'r'), "member-roster", kGroupId,
                                           inner.SerializeAsString()));
    });
    post.set_kind(v1::Control);
    return post;
  }
  // A member-log delta adding `user`, signed by `by` for `named`.
  static v1::GroupRosterDelta adding(const GroupV2State& named, const Device& by,
                                     const std::string& user) {
    v1::GroupRosterDeltaBody body;
    body.set_op(groups_v2::kRosterAdd);
    body.set_user_id(user);
    body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Member));
    return groups_v2::build_delta(named, {}, "", body, by.proposer());
  }
  // The user binds the device's key, and the service tells of the new list.
  void binds(const Device& d) {
    bound.emplace(d.user, d.key());
    ++gv2->device_lists_changed;
  }
  bool in_members(const std::string& user) {
    auto r = load();
    return Roster::entry(rosters(*gv2, *r, gv2->chains[kChat]).second.entries, user) != nullptr;
  }

  group_log::V2Keys keys;
  std::set<const Poster*> announced_;
};

TEST_F(DrainTest, AStateIsKeptOnlyWhenEveryAdminKeyItAddsIsBoundToItsUser) {
  Device second{"admin"};  // a key the admin's account never bound
  const auto stranger_made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  const auto admin_adds_a_key = successor(genesis, admin, [&](v1::GroupStateV2& s) {
    s.mutable_admins(1)->add_device_ed25519(second.key());
  });
  round({state_entry(1, stranger_made_admin, kStateKey),
         state_entry(2, admin_adds_a_key, kStateKey)});
  EXPECT_EQ(load()->states.size(), 1u) << "neither key was bound";
  EXPECT_TRUE(pending().empty()) << "both left the log";
  EXPECT_EQ(load()->pending_states.size(), 2u) << "both wait for their binding";

  // Once the stranger bound that key and the service told of its new list, the state is
  // taken from those held; the other one, of the same version, goes.
  bound.emplace(stranger.user, stranger.key());
  ++gv2->device_lists_changed;
  round({});
  ASSERT_EQ(load()->states.size(), 2u);
  EXPECT_TRUE(gv2->chains[kChat].back().is_admin_device(stranger.user, stranger.key()));
  EXPECT_TRUE(load()->pending_states.empty());
}

// A key given while bound may reach this device only after its device was unlinked: the
// state that gave it stands, and the key acts for nobody while it is not bound again.
TEST_F(DrainTest, AStateGivingAKeyUnlinkedSinceStandsAndTheKeyDoesNotAct) {
  Device second{"admin"};
  left.emplace(second.user, second.key());
  const auto admin_adds_a_key = successor(genesis, admin, [&](v1::GroupStateV2& s) {
    s.mutable_admins(1)->add_device_ed25519(second.key());
  });
  round({state_entry(1, admin_adds_a_key, kStateKey)});
  auto r = load();
  EXPECT_EQ(r->states.size(), 2u);
  EXPECT_TRUE(r->pending_states.empty());
  EXPECT_EQ(r->barred_keys, std::vector<std::string>{second.key()});

  const auto by_unlinked = successor(*groups_v2::verify_inner(genesis, admin_adds_a_key), second,
                                     [](v1::GroupStateV2& s) { s.set_name("Unlinked"); });
  round({state_entry(2, by_unlinked, kStateKey)});
  EXPECT_EQ(load()->states.size(), 2u) << "the unlinked key signed it";
  EXPECT_EQ(load()->pending_states.size(), 1u);
}

// States ahead of the tip wait for the ones before them, and anyone can post one: what no
// admin of the chain signed takes at most two places per sender, and a state an admin signed
// takes the place of such a one, so the group's own next states always find room.
TEST_F(DrainTest, AMembersStatesAheadNeverKeepTheGroupsOwnOut) {
  std::uint64_t gseq = 0;
  std::vector<v1::GroupLogEntry> junk;
  auto junk_from = [&](const std::string& sender, std::uint64_t version) {
    const auto s = successor(genesis, member, [&](v1::GroupStateV2& st) {
      st.set_version(version);
      st.set_name("junk " + sender);
    });
    junk.push_back(state_entry(++gseq, s, kStateKey, sender));
  };
  for (std::uint64_t v = 3; v < 3 + kMaxHeldStates; ++v) junk_from("member", v);
  auto broken = successor(genesis, owner, [](v1::GroupStateV2& st) { st.set_version(4); });
  broken.mutable_signature()->back() ^= 1;
  junk.push_back(state_entry(++gseq, broken, kStateKey, "other"));
  round(junk);
  EXPECT_EQ(load()->pending_states.size(), 2u) << "two of the member's, none broken";

  // Others fill the rest, two each.
  junk.clear();
  for (int i = 0; i < 7; ++i)
    for (std::uint64_t v : {3, 4}) junk_from("m" + std::to_string(i), v);
  round(junk);
  EXPECT_EQ(load()->pending_states.size(), kMaxHeldStates);

  // The next state waits for a binding, and one after it by the owner: both find a place.
  const auto stranger_made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  const auto after = successor(*groups_v2::verify_inner(genesis, stranger_made_admin), owner,
                               [](v1::GroupStateV2& s) { s.set_name("After"); });
  round({state_entry(++gseq, after, kStateKey, "owner"),
         state_entry(++gseq, stranger_made_admin, kStateKey, "owner")});
  auto r = load();
  EXPECT_EQ(r->states.size(), 1u);
  EXPECT_EQ(r->pending_states.size(), kMaxHeldStates);
  for (const auto& p : {stranger_made_admin, after})
    EXPECT_NE(std::find(r->pending_states.begin(), r->pending_states.end(),
                        std::pair(p.signed_state(), p.signature())),
              r->pending_states.end());

  bound.emplace(stranger.user, stranger.key());
  ++gv2->device_lists_changed;
  round({});
  r = load();
  EXPECT_EQ(r->states.size(), 3u);
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "After");
}

// A new own device's admin key can reach the group before this device holds the own-device
// list that binds it: the state waits, with the one after it, and the group goes on once
// the list comes.
TEST_F(DrainTest, AStateWaitingForTheOwnDeviceListIsTakenOnceTheListComes) {
  Device own_new{engine().crypto().user_id()};
  const auto own_made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, own_new, 2); });
  const auto second = *groups_v2::verify_inner(genesis, own_made_admin);
  const auto renamed = successor(second, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  int asked = 0;
  auto bound_test = gv2->steps.device_bound;
  gv2->steps.device_bound = [&](Engine& e, const std::string& user,
                                std::span<const std::uint8_t> key) {
    ++asked;
    return bound_test(e, user, key);
  };
  round({state_entry(1, own_made_admin, kStateKey), state_entry(2, renamed, kStateKey)});
  EXPECT_EQ(load()->states.size(), 1u);
  EXPECT_EQ(load()->pending_states.size(), 2u);

  // Nothing changed: a round does not ask again.
  asked = 0;
  round({});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(load()->states.size(), 1u);

  // The list binding the new device is stored: the next step takes both states.
  bound.emplace(own_new.user, own_new.key());
  engine().mark_own_list_changed();
  ASSERT_TRUE(gv2_step(engine(), *gv2));
  auto r = load();
  ASSERT_EQ(r->states.size(), 3u);
  EXPECT_TRUE(r->pending_states.empty());
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "Renamed");
  EXPECT_TRUE(gv2->chains[kChat].back().is_admin_device(own_new.user, own_new.key()));
}

// A genesis taken from the service may name admins besides its owner only under keys they
// bound; a chain stored before that was asked is tested once, and cut before such a state.
class GenesisTest : public DrainTest {
 protected:
  v1::PublicGroupState genesis_naming(const Device& who) {
    auto s = genesis_state(owner, {&admin, &who}, groups_v2::kModeGroup);
    s.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    return sign_state(s, owner);
  }
};

TEST_F(GenesisTest, AnAdminTheOwnerNamesUnderAKeyNeverBoundHoldsTheGenesis) {
  Device victim{"victim"};  // the service lists no such key for the victim
  save(record_of({}));
  gv2->chains.erase(kChat);
  round({state_entry(1, genesis_naming(victim), kStateKey)});
  EXPECT_TRUE(load()->states.empty());
  EXPECT_EQ(load()->pending_states.size(), 1u);

  bound.emplace(victim.user, victim.key());
  ++gv2->device_lists_changed;
  round({});
  EXPECT_EQ(load()->states.size(), 1u);
  EXPECT_TRUE(load()->pending_states.empty());
}

// A chain stored before keys were tested may hold a key its user bound when it was given and
// whose device left the list since (unlinked, deleted, registered again): nothing tells such
// a key from one never bound, so the chain stays whole and only the key stops acting.
TEST_F(GenesisTest, AStoredChainKeepsAKeyBoundThenRemovedAndOnlyStopsItActing) {
  Device victim{"victim"};
  const auto made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  const auto second = *groups_v2::verify_inner(genesis, made_admin);
  const auto renamed = successor(second, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  const auto third = *groups_v2::verify_inner(second, renamed);
  const auto first = load()->states;
  const v1::PublicGroupState signed_genesis = [&] {
    v1::PublicGroupState p;
    p.set_signed_state(first[0].first);
    p.set_signature(first[0].second);
    return p;
  }();
  struct Case {
    const char* what;
    std::vector<v1::PublicGroupState> states;
    std::string removed;
    bool seen_leaving;
  } cases[] = {
      {"a later state gave it", {signed_genesis, made_admin, renamed}, stranger.key(), true},
      {"the genesis named it", {genesis_naming(victim)}, victim.key(), true},
      {"one list left it out", {signed_genesis, made_admin, renamed}, stranger.key(), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    left.clear();
    if (k.seen_leaving) {
      left.emplace(stranger.user, stranger.key());
      left.emplace(victim.user, victim.key());
    }
    save(record_of(k.states));
    {
      auto db = engine().shared().db();
      ASSERT_TRUE(db->delete_meta("gv2_admin_keys_tested"));
    }
    gv2->chains.erase(kChat);
    gv2->chains_tested = false;
    round({});
    const auto r = load();
    EXPECT_EQ(r->states.size(), k.states.size()) << "nothing is cut";
    EXPECT_TRUE(r->pending_states.empty());
    EXPECT_EQ(gv2->chains[kChat].size(), k.states.size());
    EXPECT_EQ(r->barred_keys,
              k.seen_leaving ? std::vector<std::string>{k.removed} : std::vector<std::string>{})
        << "only a key the device layer saw leave is barred";
  }

  // The removed key signs a state: it waits, and stands once that key is bound again.
  auto r = record_of({signed_genesis, made_admin, renamed});
  r.barred_keys = {stranger.key()};
  save(r);
  gv2->chains.erase(kChat);
  const auto by_removed =
      successor(third, stranger, [](v1::GroupStateV2& s) { s.set_name("By the removed key"); });
  round({state_entry(1, by_removed, kStateKey)});
  EXPECT_EQ(load()->states.size(), 3u);
  EXPECT_EQ(load()->pending_states.size(), 1u);
  bound.emplace(stranger.user, stranger.key());
  ++gv2->device_lists_changed;
  round({});
  EXPECT_EQ(load()->states.size(), 4u);
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "By the removed key");
}

// A store on which an older test cut its chains gets them back whole, the keys that left
// their lists barred.
TEST_F(GenesisTest, AChainAnOlderTestCutIsTakenBackWhole) {
  const auto made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  const auto second = *groups_v2::verify_inner(genesis, made_admin);
  const auto renamed = successor(second, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  left.emplace(stranger.user, stranger.key());
  auto r = load();
  r->pending_states = {{made_admin.signed_state(), made_admin.signature()},
                       {renamed.signed_state(), renamed.signature()}};
  save(*r);
  {
    auto db = engine().shared().db();
    const std::string one = "1";
    ASSERT_TRUE(db->set_meta("gv2_chains_bound",
                             {reinterpret_cast<const std::uint8_t*>(one.data()), one.size()}));
  }
  gv2->chains.erase(kChat);
  gv2->chains_tested = false;
  round({});
  r = load();
  EXPECT_EQ(r->states.size(), 3u);
  EXPECT_TRUE(r->pending_states.empty());
  EXPECT_EQ(r->barred_keys, std::vector<std::string>{stranger.key()});
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "Renamed");
}

// A group in which this device is an admin, with an invite link.
class JoinTest : public DrainTest {
 protected:
  void shape(v1::GroupStateV2& s) override { add_own_admin(s, engine()); }
  void SetUp() override {
    DrainTest::SetUp();
    keys.invite_key = crypto::SecretBytes::from_text(kInvite);
    {
      auto db = engine().shared().db();
      ASSERT_TRUE(keys.save(*db, kChat));
    }
    gv2->steps.peer_agk = [this](Engine&, const std::string& user)
        -> std::expected<std::optional<v1::AccountGroupKey>, EngineError> {
      ++agk_asks;
      if (user == "outsider") return std::optional<v1::AccountGroupKey>{};
      v1::AccountGroupKey k;
      k.set_user_id(user);
      k.set_x25519(agk_of(user));
      return k;
    };
  }
  static std::string agk_of(const std::string& user) { return std::string(32, user[0]); }
  v1::GroupLogEntry join(std::uint64_t gseq, const std::string& user, std::string proof) {
    v1::GroupLogEntry e;
    e.set_gseq(gseq);
    e.set_kind(v1::Join);
    e.set_sender_user_id(user);
    e.set_ciphertext(std::move(proof));
    return e;
  }
  std::string proof_of(const std::string& user) {
    return group_log::join_proof(kInvite, user, agk_of(user));
  }
  std::set<std::string> admitted() {
    std::set<std::string> out;
    const auto r = load();
    for (const auto& [u, epoch] : r->admitted) out.insert(u);
    return out;
  }

  const std::string kInvite = std::string(32, 'i');
  int agk_asks = 0;
};

TEST_F(JoinTest, AnAdminDeviceAdmitsAJoinerWhoseProofHoldsAndNobodyElse) {
  std::string short_proof = proof_of("mallory");
  short_proof.pop_back();
  round({join(1, "joiner", proof_of("joiner")),
         join(2, "mallory",
              group_log::join_proof(std::string(32, 'x'), "mallory", agk_of("mallory"))),
         join(3, "eve", proof_of("joiner")),  // another user's proof
         join(4, "mallory", short_proof),
         join(5, "outsider", proof_of("outsider")),  // no account group key
         join(6, "", proof_of(""))});
  EXPECT_EQ(admitted(), std::set<std::string>{"joiner"});
  EXPECT_TRUE(pending().empty()) << "every request is consumed";
  auto roster = rosters(*gv2, *load(), gv2->chains[kChat]);
  EXPECT_TRUE(Roster::entry(roster.first.entries, "joiner"));
  EXPECT_TRUE(Roster::entry(roster.second.entries, "joiner"));

  // The same request again, now that the roster holds the joiner, admits nothing more.
  const auto deltas = load()->admin_deltas.size();
  round({join(7, "joiner", proof_of("joiner"))});
  EXPECT_EQ(load()->admin_deltas.size(), deltas);
}

TEST_F(DrainTest, AJoinRequestIsIgnoredByADeviceThatIsNoAdmin) {
  bool asked = false;
  gv2->steps.peer_agk =
      [&](Engine&,
          const std::string&) -> std::expected<std::optional<v1::AccountGroupKey>, EngineError> {
    asked = true;
    return std::optional<v1::AccountGroupKey>{};
  };
  v1::GroupLogEntry e;
  e.set_gseq(1);
  e.set_kind(v1::Join);
  e.set_sender_user_id("joiner");
  e.set_ciphertext(std::string(32, 'p'));
  round({e});
  EXPECT_TRUE(pending().empty()) << "consumed, not kept for ever";
  EXPECT_FALSE(asked);
  EXPECT_TRUE(load()->admitted.empty());
}

TEST_F(DrainTest, ADeltaParkedForAStateNotHeldYetIsFiledWhenTheStateComes) {
  const auto renamed =
      successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  const auto second = *groups_v2::verify_inner(genesis, renamed);
  v1::GroupRosterDeltaBody body;
  body.set_op(groups_v2::kRosterAdd);
  body.set_user_id("newcomer");
  body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Member));
  const auto delta = groups_v2::build_delta(second, {}, "", body, owner.proposer());
  v1::Content inner;
  *inner.mutable_group_roster_delta() = delta;
  Poster p(owner, epoch_key());
  auto post = p.post(1, text("ignored", '1'), true, [&](v1::GroupPlaintext& pl) {
    pl.clear_content();
    pl.set_roster_sealed(group_log::seal(std::string(32, 'r'), "member-roster", kGroupId,
                                         inner.SerializeAsString()));
  });
  post.set_kind(v1::Control);
  round({post});
  auto r = load();
  EXPECT_TRUE(r->member_deltas.empty());
  ASSERT_EQ(r->pending_deltas.size(), 1u) << "it names version 2, which is not held";

  std::vector<std::string> changed;
  shared->listen([&](const Event& e) {
    if (auto* g = std::get_if<events::GroupChanged>(&e)) changed.push_back(g->chat_id);
  });
  round({state_entry(2, renamed, kStateKey)});
  r = load();
  EXPECT_EQ(r->states.size(), 2u);
  EXPECT_EQ(r->member_deltas, std::vector<std::string>({delta.SerializeAsString()}));
  EXPECT_TRUE(r->pending_deltas.empty());
  EXPECT_TRUE(Roster::entry(rosters(*gv2, *r, gv2->chains[kChat]).second.entries, "newcomer"));
  EXPECT_EQ(std::count(changed.begin(), changed.end(), kChat), 2) << "the state, then the delta";
}

// A member may carry roster deltas in its posts before anyone's right to them is checked:
// what it carries is parked only when an admin device of the chain signed it, it may yet
// apply, once, and never beyond the cap or one signer's share of it.
TEST_F(DrainTest, AMembersForgedRepeatedOrFloodedDeltasAreNotParked) {
  const auto cert =
      groups_v2::issue_cert(genesis, member.user, false, true, 0, 0, owner.proposer());
  Poster p(member, epoch_key(), kGroupId, &cert);
  std::uint64_t gseq = 0;
  auto carrying = [&](const v1::GroupRosterDelta& d) {
    v1::Content inner;
    *inner.mutable_group_roster_delta() = d;
    ++gseq;
    auto post = p.post(gseq, text("ignored", 'x'), gseq == 1, [&](v1::GroupPlaintext& pl) {
      pl.clear_content();
      pl.set_roster_sealed(group_log::seal(std::string(32, 'r'), "member-roster", kGroupId,
                                           inner.SerializeAsString()));
    });
    post.set_kind(v1::Control);
    return post;
  };
  // A delta signed by `by` for the given version of the chain.
  auto delta = [&](const Device& by, const std::string& user, std::uint64_t version) {
    v1::GroupRosterDeltaBody body;
    body.set_op(groups_v2::kRosterAdd);
    body.set_user_id(user);
    body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Member));
    GroupV2State named = genesis;
    named.state.set_version(version);
    return groups_v2::build_delta(named, {}, "", body, by.proposer());
  };
  // The same delta with its body changed after signing.
  auto renamed = [](v1::GroupRosterDelta d, std::optional<std::uint64_t> version) {
    v1::GroupRosterDeltaBody b;
    b.ParseFromString(d.signed_delta());
    if (version)
      b.mutable_state_ref()->set_state_version(*version);
    else
      b.clear_state_ref();
    d.set_signed_delta(b.SerializeAsString());
    return d;
  };
  const auto ahead = delta(owner, "newcomer", 2);
  round({carrying(delta(member, "forged", 1)),     // no admin signed it for the tip
         carrying(delta(owner, "far", 1 + 1000)),  // far beyond the tip
         carrying(renamed(delta(owner, "unnamed", 1), std::nullopt)),  // names no state
         carrying(delta(member, "junk", 2)),              // ahead, but no admin signed it
         carrying(renamed(delta(owner, "moved", 1), 2)),  // ahead, its signature broken
         carrying(ahead), carrying(ahead)});
  auto r = load();
  EXPECT_TRUE(r->member_deltas.empty());
  EXPECT_EQ(r->pending_deltas,
            (std::vector<std::pair<bool, std::string>>{{false, ahead.SerializeAsString()}}));

  // One admin's batch of genuine deltas stays whole, and another admin's delta finds room.
  std::vector<v1::GroupLogEntry> flood;
  for (int i = 0; i < 300; ++i) flood.push_back(carrying(delta(owner, "u" + std::to_string(i), 3)));
  const auto other = delta(admin, "theirs", 3);
  flood.push_back(carrying(other));
  round(flood);
  r = load();
  EXPECT_EQ(r->pending_deltas.size(), 1u + 300u + 1u);
  EXPECT_EQ(r->pending_deltas.front().second, ahead.SerializeAsString()) << "the first stays";
  EXPECT_EQ(r->pending_deltas.back().second, other.SerializeAsString());
}

// A newly linked device's admin key waits in a held state, and the deltas it signs name that
// state: they wait for it, the whole batch, and the members they add appear once it stands.
TEST_F(DrainTest, DeltasSignedByTheKeyAHeldStateGivesWaitForThatState) {
  const auto made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  round({state_entry(1, made_admin, kStateKey, owner.user)});
  ASSERT_EQ(load()->pending_states.size(), 1u) << "the new key is not bound yet";
  const auto held = *groups_v2::verify_inner(genesis, made_admin);
  const auto cert =
      groups_v2::issue_cert(genesis, member.user, false, true, 0, 0, owner.proposer());
  Poster p(member, epoch_key(), kGroupId, &cert);
  std::vector<v1::GroupLogEntry> batch;
  for (int i = 0; i < 100; ++i)
    batch.push_back(carrying(p, 2 + i, adding(held, stranger, "n" + std::to_string(i))));
  // The same signer for a state nobody vouches for: never parked.
  const auto unvouched = successor(genesis, member, [&](v1::GroupStateV2& s) {
    add_admin(s, stranger, 2);
    s.set_name("unvouched");
  });
  batch.push_back(carrying(p, 200, adding(*groups_v2::decode(unvouched), stranger, "junk")));
  round(batch);
  EXPECT_EQ(load()->pending_deltas.size(), 100u);

  binds(stranger);
  round({});
  ASSERT_EQ(load()->states.size(), 2u);
  round({});
  EXPECT_TRUE(load()->pending_deltas.empty());
  EXPECT_EQ(load()->member_deltas.size(), 100u);
  EXPECT_TRUE(in_members("n0"));
  EXPECT_TRUE(in_members("n99"));
  EXPECT_FALSE(in_members("junk"));
}

// Members' unsigned states may fill every held place; a state signed by the admin key a held
// state of the owner's gives still finds one, and the group goes on once that key is bound.
TEST_F(DrainTest, AStateByAnAdminAHeldStateGivesPushesOutUnsignedOnes) {
  const auto made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  const auto by_new = successor(*groups_v2::verify_inner(genesis, made_admin), stranger,
                                [](v1::GroupStateV2& s) { s.set_name("By the new admin"); });
  std::uint64_t gseq = 0;
  std::vector<v1::GroupLogEntry> junk;
  for (int i = 0; i < 8; ++i)
    for (std::uint64_t v : {3, 4}) {
      const auto s = successor(genesis, member, [&](v1::GroupStateV2& st) {
        st.set_version(v);
        st.set_name("junk " + std::to_string(i));
      });
      junk.push_back(state_entry(++gseq, s, kStateKey, "m" + std::to_string(i)));
    }
  round(junk);
  ASSERT_EQ(load()->pending_states.size(), kMaxHeldStates);
  round({state_entry(++gseq, made_admin, kStateKey, owner.user),
         state_entry(++gseq, by_new, kStateKey, stranger.user)});
  auto r = load();
  EXPECT_EQ(r->pending_states.size(), kMaxHeldStates);
  for (const auto& p : {made_admin, by_new})
    EXPECT_NE(std::find(r->pending_states.begin(), r->pending_states.end(),
                        std::pair(p.signed_state(), p.signature())),
              r->pending_states.end());

  binds(stranger);
  round({});
  EXPECT_EQ(load()->states.size(), 3u);
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "By the new admin");
}

// A barred key's deltas wait with its states, and pass once its user binds it again.
TEST_F(DrainTest, ABarredKeysDeltasWaitUntilItIsBoundAgain) {
  const auto made_admin =
      successor(genesis, owner, [&](v1::GroupStateV2& s) { add_admin(s, stranger, 2); });
  auto r = load();
  r->states.emplace_back(made_admin.signed_state(), made_admin.signature());
  r->barred_keys = {stranger.key()};
  save(*r);
  gv2->chains.erase(kChat);
  const auto second = *groups_v2::verify_inner(genesis, made_admin);
  const auto cert =
      groups_v2::issue_cert(genesis, member.user, false, true, 0, 0, owner.proposer());
  Poster p(member, epoch_key(), kGroupId, &cert);
  const auto delta = adding(second, stranger, "newcomer");
  round({carrying(p, 1, delta)});
  EXPECT_TRUE(load()->member_deltas.empty());
  EXPECT_EQ(load()->pending_deltas.size(), 1u) << "it waits";
  EXPECT_FALSE(in_members("newcomer"));

  binds(stranger);
  round({});
  round({});
  r = load();
  EXPECT_TRUE(r->barred_keys.empty()) << "bound again";
  EXPECT_EQ(r->member_deltas, std::vector<std::string>{delta.SerializeAsString()});
  EXPECT_TRUE(in_members("newcomer"));
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
