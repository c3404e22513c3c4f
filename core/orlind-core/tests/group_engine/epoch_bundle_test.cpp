/*
 * Checks how epoch_bundle builds its two sealed parts, the history link and the link slot, from
 * the stored keys, the group's tip state and the previous epoch's key. The helpers make each key
 * from one repeated character, so a test can rebuild the secret it needs and open a part with the
 * same functions a member would use. The first test opens both parts, and the second withholds or
 * mismatches inputs and checks which part stays empty.
 */
#include "messenger/pipelines/group_engine/epoch_bundle.h"

#include <gtest/gtest.h>

#include <string>

#include "group_keys.pb.h"
#include "messenger/pipelines/groups/group_links.h"

namespace orlind::messenger::group_engine {
namespace {

using crypto::SecretBytes;
using group_keys::EpochKey;
using group_keys::HistoryKey;

const std::string kGid(16, '\x21');
const std::string kEph(32, 'p');

std::string key(char c) {
  return std::string(32, c);
}

GroupV2State tip(std::uint64_t epoch, const std::string& gid = kGid) {
  GroupV2State s;
  s.state.set_group_id(gid);
  s.state.set_epoch(epoch);
  return s;
}

// Keys of epochs 3 to 5 (epoch key 'a' + e, history key 'h' + e) and an invite key.
group_log::V2Keys keys() {
  group_log::V2Keys k;
  k.state_key = SecretBytes::from_text(key('s'));
  k.invite_key = SecretBytes::from_text(key('i'));
  // Epoch 4, for example, gets 32 of 'e' as its epoch key and 32 of 'l' as its history key, while
  // epoch 9 has no entry at all.
  for (std::uint64_t e = 1; e <= 5; ++e) {
    k.epochs[e].k_e = SecretBytes::from_text(key(static_cast<char>('a' + e)));
    k.epochs[e].hk = SecretBytes::from_text(key(static_cast<char>('h' + e)));
  }
  return k;
}

EpochKey epoch_key(std::uint64_t e, const std::string& gid = kGid) {
  const std::string k = key(static_cast<char>('a' + e));
  // The commitment is computed from the same key, group id and epoch, so from_bytes gets input
  // that fits together.
  return *EpochKey::from_bytes(gid, e, k, group_keys::epoch_commitment(k, gid, e));
}

TEST(EpochBundle, TheHistoryLinkOpensToThePreviousEpochAndTheSlotToTheEpochKeys) {
  const auto b = epoch_bundle(keys(), tip(5), kEph, epoch_key(4));
  EXPECT_EQ(b.eph_public(), kEph);
  ASSERT_EQ(b.history_link().size(), 105u);
  const std::string prev_commitment = group_keys::epoch_commitment(key('a' + 4), kGid, 4);
  auto opened = HistoryKey::of(kGid, 5, key('h' + 5)).open_link(b.history_link(), prev_commitment);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->first.key(), key('a' + 4));
  EXPECT_EQ(opened->second.key(), key('h' + 4));
  auto slot = group_log::open_link_slot(key('i'), kGid, 5, b.link_slot());
  ASSERT_TRUE(slot);
  EXPECT_EQ(group_keys::text_of(slot->epoch_key), key('a' + 5));
  EXPECT_EQ(group_keys::text_of(slot->state_key), key('s'));
  // Another epoch's slot key does not open it.
  EXPECT_FALSE(group_log::open_link_slot(key('i'), kGid, 4, b.link_slot()));
}

TEST(EpochBundle, APartWhoseInputsDoNotFitStaysEmpty) {
  const std::string other_gid(16, '\x22');
  struct Case {
    const char* what;
    std::uint64_t epoch;
    std::optional<EpochKey> previous;
    bool drop_prev_hk;
  };
  const Case cases[] = {
      {"epoch 1", 1, std::nullopt, false},
      {"no previous key", 5, std::nullopt, false},
      {"previous key of epoch 3", 5, epoch_key(3), false},
      {"previous key of another group", 5, epoch_key(4, other_gid), false},
      {"no history key of epoch 4", 5, epoch_key(4), true},
  };
  for (const auto& c : cases) {
    auto k = keys();
    // The entry of epoch 4 stays, with its epoch key; just the history key that the link would
    // carry becomes empty.
    if (c.drop_prev_hk) k.epochs[4].hk = SecretBytes{};
    const auto b = epoch_bundle(k, tip(c.epoch), kEph, c.previous);
    EXPECT_TRUE(b.history_link().empty()) << c.what;
    EXPECT_FALSE(b.link_slot().empty()) << c.what;
  }
  // Without an invite key of 32 bytes, or without the epoch's keys, no slot.
  auto k = keys();
  k.invite_key = SecretBytes::from_text(std::string(31, 'i'));
  EXPECT_TRUE(epoch_bundle(k, tip(5), kEph, epoch_key(4)).link_slot().empty());
  // The short invite key costs only the slot, as the link is sealed without it.
  EXPECT_FALSE(epoch_bundle(k, tip(5), kEph, epoch_key(4)).history_link().empty());
  EXPECT_TRUE(epoch_bundle(keys(), tip(9), kEph, std::nullopt).link_slot().empty());
  // A state whose group id is not 16 bytes seals under zeros.
  auto z = epoch_bundle(keys(), tip(5, "short"), kEph, epoch_key(4, std::string(16, '\0')));
  // The previous key is made for the zero id as well, so it counts as the same group's and the
  // link is built.
  EXPECT_FALSE(z.history_link().empty());
  EXPECT_TRUE(group_log::open_link_slot(key('i'), std::string(16, '\0'), 5, z.link_slot()));
}

}  // namespace
}  // namespace orlind::messenger::group_engine
