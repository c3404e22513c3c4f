// The account group key's records: the forms they read in, what reads as absent, and the
// list of received shares that stale entries cannot block.
#include "messenger/pipelines/group_engine/agk_records.h"

#include <gtest/gtest.h>

#include "group_engine/group_fixture.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

// Checks how AgkRecord reads and writes its text on plain strings, then how the stored key and the
// list of received shares behave through an engine with a database. The helpers build the input: a
// JSON array of equal numbers, the form a secret has inside a record, and a share with a chosen
// serial and fill byte. The store tests write good or malformed values and read them back through
// the same functions the key step uses. Order matters within a test, since a later write replaces
// what an earlier one left.
std::string numbers(std::size_t n, int value) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(value);
  return out + "]";
}

v1::OwnKeyShare share(std::uint32_t serial, char fill = 's') {
  v1::OwnKeyShare s;
  s.set_serial(serial);
  s.set_x25519_secret(std::string(32, fill));
  return s;
}

TEST(AgkRecordTest, ReadsTheObjectAndTheArrayFormAndNothingElse) {
  const std::string secret = numbers(32, 7);
  auto plain = AgkRecord::from_json("{\"serial\":3,\"secret\":" + secret + "}");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->serial, 3u);
  EXPECT_EQ(plain->secret.as_text(), std::string(32, '\x07'));
  EXPECT_TRUE(plain->shared.empty());
  EXPECT_FALSE(plain->published);

  // Fields may come in another order, with spaces around the object, and an unknown field with
  // nested content is skipped rather than refused.
  auto full = AgkRecord::from_json(
      " {\"published\":true,\"other\":{\"x\":[1]},\"shared\":[[1,2]],"
      "\"secret\":" +
      secret + ",\"serial\":4} ");
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->published);
  EXPECT_EQ(full->shared, std::vector<std::string>({"\x01\x02"}));
  auto array = AgkRecord::from_json("[5," + secret + ",[[9]],true]");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->serial, 5u);
  EXPECT_TRUE(array->published);
  EXPECT_TRUE(AgkRecord::from_json("[5," + secret + "]"));

  // The writer has one fixed order and leaves out the unknown field, so reading and writing again
  // brings differently ordered input to the same text.
  EXPECT_EQ(std::string(full->to_json().as_text()),
            "{\"serial\":4,\"secret\":" + secret + ",\"shared\":[[1,2]],\"published\":true}");
  EXPECT_EQ(AgkRecord::from_json(full->to_json().as_text())->serial, 4u);

  // Each entry breaks one rule: a missing or repeated field, text after the end, a serial outside
  // 32 bits (4294967296 is 2^32, one past the largest), a secret element that does not fit a byte
  // (256), an array too short or too long, or a flag that is a number instead of a boolean.
  const std::vector<std::string> bads = {
      std::string(""),
      std::string("{}"),
      "{\"serial\":3}",
      "{\"serial\":3,\"serial\":3,\"secret\":" + secret + "}",
      "{\"serial\":3,\"secret\":" + secret + "} x",
      "{\"serial\":-1,\"secret\":" + secret + "}",
      "{\"serial\":4294967296,\"secret\":" + secret + "}",
      "{\"serial\":3,\"secret\":[256]}",
      "[5]",
      "[5," + secret + ",[[1]],true,1]",
      "{\"serial\":3,\"secret\":" + secret + ",\"published\":1}"};
  for (const std::string& bad : bads) EXPECT_FALSE(AgkRecord::from_json(bad)) << bad;
}

class AgkStoreTest : public GroupEngineTest {
 protected:
  void put(std::string_view key, const std::string& value) {
    auto db = engine().shared().db();
    ASSERT_TRUE(store::groups(*db).put(
        key, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())));
  }
  // An entry that does not parse shows up as 0 instead of being left out, so a broken entry that
  // stays in the list fails the comparison.
  std::vector<std::uint32_t> serials() {
    auto db = engine().shared().db();
    std::vector<std::uint32_t> out;
    const auto shares = load_agk_shares(*db).value();
    for (const auto& s : shares) {
      v1::OwnKeyShare k;
      out.push_back(k.ParseFromString(s) ? k.serial() : 0);
    }
    return out;
  }
  Gv2 gv2;
};

TEST_F(AgkStoreTest, TheOwnKeyIsReadPublishedOrNotAndADamagedRecordIsNone) {
  EXPECT_FALSE(my_agk(engine()).value());
  AgkRecord r;
  r.serial = 2;
  r.secret = crypto::SecretBytes::from_text(std::string(32, 'q'));
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk(*db, r));
  }
  auto key = my_agk(engine());
  ASSERT_TRUE(key && *key);
  EXPECT_EQ((*key)->serial(), 2u);
  put("agk", "{\"serial\":2,\"serial\":2,\"secret\":" + numbers(32, 1) + "}");
  EXPECT_FALSE(my_agk(engine()).value());
  put("agk", "{\"serial\":2,\"secret\":" + numbers(32, 0) + "}");  // does not import
  EXPECT_FALSE(my_agk(engine()).value());
}

TEST_F(AgkStoreTest, StaleSharesGiveWayWhenTheListIsFull) {
  // The same share goes in every time, so this also shows that equal entries are not merged: each
  // takes a place until the list is full.
  for (std::uint32_t s = 1; s <= kMaxAgkShares; ++s)
    ASSERT_TRUE(append_share(engine(), gv2, share(5)));
  EXPECT_TRUE(gv2.round_due);
  EXPECT_FALSE(gv2.agk_settled);
  ASSERT_TRUE(append_share(engine(), gv2, share(5, 't')));
  EXPECT_EQ(serials().size(), kMaxAgkShares) << "eight usable shares: the ninth is dropped";

  // A list of stale and broken entries no longer keeps out the current key's share.
  std::vector<std::string> stale;
  // Serials 1 to 6 and the two broken entries make eight, a full list. Serial 9 is higher than the
  // 7 appended next, so its age is not what removes it.
  for (std::uint32_t s = 1; s <= 6; ++s) stale.push_back(share(s).SerializeAsString());
  stale.push_back("not a share");
  stale.push_back(share(9, '\0').SerializeAsString());  // an all-zero secret
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk_shares(*db, stale));
  }
  ASSERT_TRUE(append_share(engine(), gv2, share(7)));
  EXPECT_EQ(serials(), std::vector<std::uint32_t>({7}));

  put("agk_shares", "[[1,2],not json");
  ASSERT_TRUE(append_share(engine(), gv2, share(8)));
  EXPECT_EQ(serials(), std::vector<std::uint32_t>({8})) << "an unreadable list reads as empty";
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
