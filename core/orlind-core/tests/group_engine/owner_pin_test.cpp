// What anchors a group's chain on this device: the owner key pinned when the device learned
// of the group. Any member holds the state key and may seal a first state of its own or other
// bytes under a version the chain holds; neither is taken, nor marks the group forked. A
// record kept by an older build without a pin opens with its history and pins its own first
// state.
#include <gtest/gtest.h>

#include <regex>

#include "group_engine/intake_fixture.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/state_intake.h"
#include "messenger/pipelines/groups/posting.h"
#include "util/encoding.h"

namespace orlind::messenger::group_engine::test {
namespace {

const std::string kStateKey(32, 't');

class OwnerPinTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    auto db = engine().shared().db();
    group_log::V2Keys keys;
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    keys.state_key = crypto::SecretBytes::from_text(kStateKey);
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  // A first state of the group made by `who` under its own listed device.
  v1::PublicGroupState genesis_of(const Device& who, const std::string& name) {
    auto s = genesis_state(who, {}, groups_v2::kModeGroup);
    s.set_name(name);
    s.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    return sign_state(s, who);
  }
  v1::PublicGroupState real() {
    v1::PublicGroupState p;
    p.set_signed_state(genesis.bytes);
    p.set_signature(load()->states.front().second);
    return p;
  }
  // A record of this group that holds no state yet, pinned to `pin`.
  void fresh_record(const std::string& pin) {
    auto r = record_of({});
    r.pinned_owner = pin;
    save(r);
    gv2->chains.erase(kChat);
  }
};

TEST_F(OwnerPinTest, OnlyAFirstStateOfThePinnedKeyIsTakenWhateverTheListsSay) {
  const auto real_genesis = real();
  const auto before = genesis_of(member, "Before");
  const auto after = genesis_of(member, "After");
  struct Case {
    const char* name;
    bool owner_listed;
  };
  for (const Case& k : {Case{"the owner's device is listed", true},
                        Case{"the owner replaced the device that made the group", false}}) {
    SCOPED_TRACE(k.name);
    if (!k.owner_listed) {
      listed.erase({owner.user, owner.key()});
      bound.erase({owner.user, owner.key()});
    }
    fresh_record(owner.key());
    round({state_entry(1, before, kStateKey, member.user),
           state_entry(2, real_genesis, kStateKey, owner.user),
           state_entry(3, after, kStateKey, member.user)});
    auto r = load();
    ASSERT_EQ(r->states.size(), 1u);
    EXPECT_EQ(r->states.front().first, genesis.bytes);
    EXPECT_EQ(gv2->chains[kChat].front().state.owner_user_id(), owner.user);
    EXPECT_TRUE(r->pending_states.empty()) << "a first state of another key is not held";
    EXPECT_FALSE(r->fork) << "nor is it a rival of the real one";
    EXPECT_EQ(r->pinned_owner, owner.key());
  }
}

// A welcome from an older build names no key: the first state the service's lists vouch for
// is taken and pins the record, so a member's later first state is no rival either.
TEST_F(OwnerPinTest, WithoutAPinTheFirstStateTakenPinsTheRecord) {
  const auto real_genesis = real();
  fresh_record("");
  round({state_entry(1, real_genesis, kStateKey, owner.user),
         state_entry(2, genesis_of(member, "After"), kStateKey, member.user)});
  auto r = load();
  ASSERT_EQ(r->states.size(), 1u);
  EXPECT_EQ(r->pinned_owner, owner.key());
  EXPECT_FALSE(r->fork);
  EXPECT_EQ(gv2->chains[kChat].front().state.name(), "Team");
}

// Any member holds the state key: other bytes under a version the chain holds show a fork
// only when they follow the chain as the held state does.
TEST_F(OwnerPinTest, OnlyARivalThatFollowsTheChainMarksAFork) {
  const auto renamed =
      successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  round({state_entry(1, renamed, kStateKey)});
  ASSERT_EQ(load()->states.size(), 2u);
  const auto second = gv2->chains[kChat].back();
  auto broken = successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Broken"); });
  broken.mutable_signature()->back() ^= 1;
  const auto skips = successor(second, owner, [&](v1::GroupStateV2& s) {
    s.set_version(2);
    s.set_name("Wrong link");
  });
  const std::vector<std::pair<const char*, v1::PublicGroupState>> not_rivals = {
      {"a member's own first state", genesis_of(member, "Mine")},
      {"a member's successor of the first state",
       successor(genesis, member, [](v1::GroupStateV2& s) { s.set_name("By member"); })},
      {"an owner's state with a broken signature", broken},
      {"a state of version 2 that names the wrong predecessor", skips},
  };
  std::uint64_t gseq = 1;
  for (const auto& [name, state] : not_rivals) {
    SCOPED_TRACE(name);
    round({state_entry(++gseq, state, kStateKey, member.user)});
    EXPECT_FALSE(load()->fork);
    EXPECT_EQ(load()->states.size(), 2u);
  }

  // A member's post naming the held version with another hash is dropped, not a fork.
  Poster poster(admin, epoch_key());
  auto claim = text("claims another state", 'c');
  auto* ref = claim.mutable_chat_message()->mutable_state_ref();
  *ref = second.state_ref("");
  ref->set_state_hash(std::string(32, '\x77'));
  round({poster.post(++gseq, claim, true)});
  EXPECT_FALSE(load()->fork);
  EXPECT_TRUE(stored_texts().empty());

  const auto rival = successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Rival"); });
  round({state_entry(++gseq, rival, kStateKey, owner.user)});
  EXPECT_TRUE(load()->fork);
  EXPECT_EQ(load()->states.size(), 2u);
}

// Records as older builds kept them: made here (pinned to this key), joined by a link
// (pinned to the link's key), added by an admin (no pin), or upgraded from a first-generation
// group; none of them knew of held-state senders or barred keys. Each opens with its whole
// history, takes the next state and refuses a member's first state.
TEST_F(OwnerPinTest, RecordsKeptByAnOlderBuildOpenWithTheirHistory) {
  const auto made = real();
  auto upgraded_state = genesis.state;
  upgraded_state.mutable_changes(0)->set_kind(groups_v2::kUpgraded);
  const auto upgraded = sign_state(upgraded_state, owner);
  struct Case {
    const char* name;
    v1::PublicGroupState first;
    bool pinned;
  };
  for (const Case& k :
       {Case{"made here", made, true}, Case{"joined by a link", made, true},
        Case{"added by an admin", made, false}, Case{"upgraded here", upgraded, true}}) {
    SCOPED_TRACE(k.name);
    const auto first = *groups_v2::verify_genesis(k.first, owner.key());
    const auto next = successor(first, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
    const auto after = successor(*groups_v2::verify_inner(first, next), owner,
                                 [](v1::GroupStateV2& s) { s.set_name("Third"); });
    auto r = record_of({k.first, next});
    r.pinned_owner = k.pinned ? owner.key() : std::string();
    r.admin_deltas.push_back("kept");
    std::string json = r.to_json();
    json =
        std::regex_replace(json, std::regex(R"re(,"(pending_from|barred_keys)":\[[^\]]*\])re"), "");
    if (!k.pinned)
      json = std::regex_replace(json, std::regex(R"re(,"pinned_owner":"[^"]*")re"), "");
    ASSERT_EQ(json.find("barred_keys"), std::string::npos);
    {
      auto db = engine().shared().db();
      ASSERT_TRUE(store::groups(*db).put(groups_v2::V2Record::name(kChat), util::as_bytes(json)));
    }
    gv2->clear_caches();
    auto chain = group_engine::chain(engine().shared(), *gv2, kChat);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 2u) << "the whole history";
    EXPECT_EQ(chain->back().state.name(), "Renamed");

    round({state_entry(1, genesis_of(member, "Mine"), kStateKey, member.user),
           state_entry(2, after, kStateKey, owner.user)});
    auto now = load();
    ASSERT_EQ(now->states.size(), 3u);
    EXPECT_EQ(gv2->chains[kChat].back().state.name(), "Third");
    EXPECT_EQ(now->pinned_owner, owner.key()) << "pinned to its own first state";
    EXPECT_EQ(now->admin_deltas, std::vector<std::string>{"kept"});
    EXPECT_FALSE(now->fork);
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
