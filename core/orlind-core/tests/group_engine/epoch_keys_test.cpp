// Epoch keys handed out only against the chain's commitment, the history walk one epoch
// back, and the admin's note of a member's key request.
#include "messenger/pipelines/group_engine/epoch_keys.h"

#include <gtest/gtest.h>

#include "group_engine/admin_group.h"
#include "group_engine/epoch_chain.h"
#include "group_engine/group_fixture.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::GroupChain;

class EpochKeysTest : public GroupEngineTest {
 protected:
  // A chain of the genesis (epoch 0, committed to key '0') and one state per further epoch
  // e committed to the key of the character '0' + e.
  void store_chain(std::uint64_t last_epoch) {
    auto genesis = groups_v2::testing::genesis_state(g.owner, {&g.admin});
    GroupV2State tip;
    auto signed_states = epoch_chain(genesis, g.owner, last_epoch, tip);
    ASSERT_TRUE(signed_states);
    save(record_of(*signed_states));
    ASSERT_EQ(chain(engine().shared(), gv2, kChat).value().size(), last_epoch + 1);
  }
  void store_keys(const group_log::V2Keys& keys) {
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  group_log::V2Keys stored_keys() {
    auto db = engine().shared().db();
    return *group_log::V2Keys::load(*db, kChat);
  }

  GroupChain g;
  Gv2 gv2;
};

TEST_F(EpochKeysTest, OnlyAKeyThatMatchesTheChainIsHandedOut) {
  store_chain(1);
  group_log::V2Keys keys;
  keys.epochs[0].k_e = crypto::SecretBytes::from_text(key_of('0'));
  keys.epochs[1].k_e = crypto::SecretBytes::from_text(key_of('x'));  // not the committed key
  keys.epochs[2].k_e = crypto::SecretBytes::from_text(key_of('2'));  // no state of epoch 2
  keys.epochs[3].k_e = crypto::SecretBytes::from_text(std::string(31, '3'));
  store_keys(keys);
  auto zero = epoch_key(engine(), gv2, kChat, 0);
  ASSERT_TRUE(zero && *zero);
  EXPECT_EQ((*zero)->key(), key_of('0'));
  for (std::uint64_t e : {1u, 2u, 3u, 4u}) {
    auto none = epoch_key(engine(), gv2, kChat, e);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << e;
  }
}

TEST_F(EpochKeysTest, AHistoryLinkGivesThePreviousEpochOnce) {
  store_chain(5);
  const auto history5 = group_keys::HistoryKey::of(kGroupId, 5, key_of('h'));
  const std::string link = history5.make_link(key_of('4'), key_of('g'));
  group_log::V2Keys keys;
  keys.epochs[5].k_e = crypto::SecretBytes::from_text(key_of('5'));
  keys.epochs[5].hk = crypto::SecretBytes::from_text(key_of('h'));
  store_keys(keys);

  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 5, "not a link"));
  EXPECT_FALSE(stored_keys().epochs.contains(4));
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 5, link));
  auto after = stored_keys();
  ASSERT_TRUE(after.epochs.contains(4));
  EXPECT_EQ(after.epochs[4].k_e.as_text(), key_of('4'));
  EXPECT_EQ(after.epochs[4].hk.as_text(), key_of('g'));
  EXPECT_TRUE(epoch_key(engine(), gv2, kChat, 4).value().has_value());

  // A second link of the same epoch changes nothing once the key is held.
  const std::string other = history5.make_link(key_of('4'), key_of('q'));
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 5, other));
  EXPECT_EQ(stored_keys().epochs[4].hk.as_text(), key_of('g'));
  // Epoch 0 has nothing before it.
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 0, link));
}

// A member that holds only a later epoch walks down through epochs whose states it has not
// seen yet; those keys wait unmatched, and the step into the chain is matched again.
TEST_F(EpochKeysTest, AHistoryWalkPassesEpochsAheadOfTheChainAndIsCheckedWhereItMeetsIt) {
  store_chain(2);
  auto link = [](std::uint64_t e, char key, char hk) {
    return group_keys::HistoryKey::of(kGroupId, e, std::string(32, static_cast<char>('h' + e)))
        .make_link(key_of(key), std::string(32, hk));
  };
  group_log::V2Keys keys;
  keys.epochs[5].k_e = crypto::SecretBytes::from_text(key_of('5'));
  keys.epochs[5].hk = crypto::SecretBytes::from_text(std::string(32, 'h' + 5));
  store_keys(keys);
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 5, link(5, '4', 'h' + 4)));
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 4, link(4, '3', 'h' + 3)));
  auto ahead = stored_keys();
  EXPECT_EQ(ahead.epochs[4].k_e.as_text(), key_of('4'));
  EXPECT_EQ(ahead.epochs[3].k_e.as_text(), key_of('3'));
  EXPECT_FALSE(epoch_key(engine(), gv2, kChat, 3).value().has_value());  // no state to match

  // Epoch 2 is in the chain: a key that is not its committed one is refused.
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 3, link(3, 'x', 'q')));
  EXPECT_FALSE(stored_keys().epochs.contains(2));
  ASSERT_TRUE(walk_history(engine(), gv2, kChat, 3, link(3, '2', 'q')));
  EXPECT_TRUE(epoch_key(engine(), gv2, kChat, 2).value().has_value());
}

TEST_F(EpochKeysTest, AnAdminDeviceNotesKeyRequestsOfSettledMembersOnly) {
  // A group in which this device is an admin, and u4 has a settled admin-roster entry.
  auto genesis = groups_v2::testing::genesis_state(g.owner);
  add_own_admin(genesis, engine());
  auto [record, tip] = record_with_admin_entry(genesis, g.owner, "u4");
  record.key_requests = {"7:u2", "0:u3", "x:u6"};
  record.wrapped = {"u4", "u5"};
  save(record);
  ASSERT_NE(Roster::entry(rosters(gv2, record, {tip}).first.entries, "u4"), nullptr);

  const DeviceKnown known = [](const std::string& user, const std::string&) {
    return std::expected<bool, EngineError>(user != "stranger-device");
  };
  const std::string dev(32, 'd');
  struct Case {
    const char* name;
    KeyRequest request;
  } refused[] = {
      {"another epoch", {kGroupId, 1, "u4", dev}},
      {"no roster entry", {kGroupId, 0, "u9", dev}},
      {"no device key", {kGroupId, 0, "u4", ""}},
      {"unknown device", {kGroupId, 0, "stranger-device", dev}},
      {"group id of 15 bytes", {std::string(15, 'B'), 0, "u4", dev}},
  };
  for (const auto& c : refused) {
    ASSERT_TRUE(record_key_request(engine(), gv2, c.request, known)) << c.name;
    EXPECT_EQ(load()->key_requests, record.key_requests) << c.name;
  }
  EXPECT_FALSE(gv2.round_due);

  ASSERT_TRUE(record_key_request(engine(), gv2, {kGroupId, 0, "u4", dev}, known));
  EXPECT_EQ(load()->key_requests, std::vector<std::string>({"0:u3", "0:u4"}));
  EXPECT_EQ(load()->wrapped, std::set<std::string>({"u5"}));
  EXPECT_TRUE(gv2.round_due);
  gv2.round_due = false;
  ASSERT_TRUE(record_key_request(engine(), gv2, {kGroupId, 0, "u4", dev}, known));
  EXPECT_FALSE(gv2.round_due) << "a repeated request changes nothing";
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
