/*
 * Checks the stored record of a group's keys: its JSON form, what the reader accepts, and how keys
 * from a received membership are merged in. V2Keys goes through save and load on a real store in
 * the first test, through from_json alone in the second, and through take_membership in memory in
 * the third. Epochs are reached with operator[], which adds a missing entry, so the tests check
 * count or size first where presence matters.
 */
#include "messenger/pipelines/groups/key_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group_keys.pb.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::group_log {
namespace {

const std::string kChat = "g:" + std::string(32, 'c');

crypto::SecretBytes secret(char fill, std::size_t n = 32) {
  return crypto::SecretBytes::from_text(std::string(n, fill));
}

TEST(GroupKeyRecord, LoadAndSave) {
  test_support::TempDir dir;
  auto store = *Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 3));
  // A chat with no row loads as an empty record, not as an error.
  auto empty = V2Keys::load(store, kChat);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, V2Keys{});

  V2Keys k;
  k.state_key = secret('s');
  // Inserted out of order, and with 10 beside 2, to tell numeric order from text order, which
  // would put "10" before "2".
  for (std::uint64_t e : {10u, 2u, 1u}) k.epochs[e].k_e = secret(static_cast<char>('0' + e));
  k.epochs[2].from_link = true;
  const auto text = std::string(k.to_json().as_text());
  EXPECT_LT(text.find("\"1\":"), text.find("\"2\":"));
  EXPECT_LT(text.find("\"2\":"), text.find("\"10\":"));
  EXPECT_EQ(text.substr(0, 13), "{\"state_key\":");
  ASSERT_TRUE(k.save(store, kChat));
  auto back = V2Keys::load(store, kChat);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, k);

  // The row holds valid JSON, but the key is base64 text where an array of byte values is
  // required. Loading reports that as an error, so a damaged record is not mistaken for an empty
  // one.
  ASSERT_TRUE(
      store::groups(store).put(V2Keys::name(kChat), crypto::bytes_of("{\"state_key\":\"AQID\"}")));
  EXPECT_EQ(V2Keys::load(store, kChat).error().message(),
            "stored value failed to decrypt or decode: gv2 keys");
}

TEST(GroupKeyRecord, ReaderRules) {
  struct Case {
    const char* what;
    std::string json;
    bool ok;
  };
  // A record may be an object or a list by position, and members it does not know are skipped. An
  // epoch needs k_e, and its name must be a decimal number that fits 64 unsigned bits;
  // 18446744073709551616 is 2^64, one too many.
  const Case cases[] = {
      {"empty", "{}", true},
      {"one epoch", "{\"epochs\":{\"3\":{\"k_e\":[1]}}}", true},
      {"positional", "[[1],[],[],[],{\"0\":[[5]]}]", true},
      {"unknown members", "{\"new\":1,\"epochs\":{\"3\":{\"k_e\":[1],\"later\":[2]}}}", true},
      {"epoch without k_e", "{\"epochs\":{\"3\":{\"tag\":[1]}}}", false},
      {"byte of 256", "{\"state_key\":[256]}", false},
      {"base64 text", "{\"state_key\":\"AQID\"}", false},
      {"epoch name x1", "{\"epochs\":{\"x1\":{\"k_e\":[]}}}", false},
      {"negative epoch", "{\"epochs\":{\"-1\":{\"k_e\":[]}}}", false},
      {"epoch beyond 64 bits", "{\"epochs\":{\"18446744073709551616\":{\"k_e\":[]}}}", false},
      {"repeated member", "{\"state_key\":[],\"state_key\":[]}", false},
      {"repeated epoch member", "{\"epochs\":{\"1\":{\"k_e\":[],\"k_e\":[]}}}", false},
      {"text after", "{}x", false},
      {"positional too long", "[[],[],[],[],{},[]]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(V2Keys::from_json(c.json).has_value(), c.ok);
  }
  auto one = V2Keys::from_json("{\"epochs\":{\"3\":{\"k_e\":[1]}}}");
  ASSERT_EQ(one->epochs.size(), 1u);
  EXPECT_EQ(one->epochs[3].k_e.size(), 1u);
  EXPECT_FALSE(one->epochs[3].from_link);
  // A repeated epoch name is accepted and the last one wins, unlike a repeated member inside a
  // record or an epoch, which is refused above.
  auto repeated = V2Keys::from_json("{\"epochs\":{\"3\":{\"k_e\":[1]},\"3\":{\"k_e\":[2]}}}");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->epochs[3].k_e[0], 2);
}

TEST(GroupKeyRecord, TakeMembership) {
  V2Keys k;
  k.state_key = secret('o');
  v1::GroupMembership m;
  // One byte short, so this field must be passed over without stopping the others from being
  // taken.
  m.set_state_key(std::string(31, 'x'));
  m.set_roster_key(std::string(32, 'r'));
  m.set_epoch(0);
  m.set_epoch_key(std::string(32, 'e'));
  m.set_csk_seed(std::string(32, 'c'));
  m.set_wrap_eph(std::string(32, 'w'));
  k.take_membership(m, false);
  EXPECT_EQ(k.state_key, secret('o'));  // 31 bytes are not a key
  EXPECT_EQ(k.roster_key, secret('r'));
  ASSERT_EQ(k.epochs.count(0), 1u);
  EXPECT_EQ(k.epochs[0].k_e, secret('e'));
  // Epoch 0 keeps its key but neither of these two; the same membership at epoch 5 below does keep
  // csk_seed.
  EXPECT_TRUE(k.epochs[0].csk_seed.empty() && k.epochs[0].wrap_eph.empty());

  // From a link slot without a tag key: marked; a tag key clears the mark, and so does the
  // same key from a member wrap.
  v1::GroupMembership link;
  link.set_epoch(4);
  link.set_epoch_key(std::string(32, '4'));
  k.take_membership(link, true);
  EXPECT_TRUE(k.epochs[4].from_link);
  // Copied while the mark is still set, so that each of the two ways to clear it starts from a
  // marked epoch.
  auto again = k;
  k.take_membership(link, false);
  EXPECT_FALSE(k.epochs[4].from_link);
  again.take_membership(link, true);
  auto with_tag = link;
  with_tag.set_tag_key(std::string(32, 't'));
  again.take_membership(with_tag, true);
  EXPECT_FALSE(again.epochs[4].from_link);
  EXPECT_EQ(again.epochs[4].tag, secret('t'));

  m.set_epoch(5);
  auto twice = k;
  twice.take_membership(m, false);
  auto after_first = twice;
  twice.take_membership(m, false);
  // Taking the same membership twice must change nothing, so a repeated delivery does no harm.
  EXPECT_EQ(twice, after_first);
  EXPECT_EQ(twice.epochs[5].csk_seed, secret('c'));
}

}  // namespace
}  // namespace orlind::messenger::group_log
