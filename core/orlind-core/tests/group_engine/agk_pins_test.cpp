/*
 * Checks the stored pin of a user's account group key: its text form, the rule for when a newly
 * seen key may take its place, and its row in the store. A pin joins a serial, a 32-byte key and
 * the key of its signer. pin_allows weighs a new serial and key against it, with a callback that
 * says whether the signer is still trusted.
 */
#include "messenger/pipelines/group_engine/agk_pins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::group_engine {
namespace {

const std::string kKey(32, 'k');
const std::string kOther(32, 'o');
const std::string kSigner(32, 's');

TEST(AgkPins, TheRowReadsBackAndAnythingElseIsNoPin) {
  const AgkPin pin{7, kKey, kSigner};
  const std::string text = pin_json(pin);
  EXPECT_EQ(text.substr(0, 4), "[7,[");
  EXPECT_EQ(text.find(' '), std::string::npos);
  auto back = parse_pin(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serial, 7u);
  EXPECT_EQ(back->x25519, kKey);
  EXPECT_EQ(back->signer, kSigner);
  EXPECT_TRUE(parse_pin(" " + text + " \n"));
  auto bytes = [](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ",1" : "1");
    return s + "]";
  };
  // The key must be exactly 32 bytes, so 31 and 33 fail, and 4294967296 is one more than a 32-bit
  // serial can hold.
  for (const std::string& bad :
       {std::string(), std::string("{}"), std::string("[]"), std::string("[7]"),
        "[7," + bytes(31) + ",[]]", "[7," + bytes(33) + ",[]]", "[-1," + bytes(32) + ",[]]",
        "[4294967296," + bytes(32) + ",[]]", "[7," + bytes(32) + ",[],1]",
        "[7," + bytes(32) + ",[]] x", "[7," + bytes(32) + ",[256]]", "[\"7\"," + bytes(32) + ",[]]",
        text.substr(0, text.size() - 1)})
    EXPECT_FALSE(parse_pin(bad)) << bad;
}

TEST(AgkPins, OnlyAForwardStepOrAGoneSignerMovesThePin) {
  bool signer_trusted = true;
  auto trusted = [&](std::string_view k) { return k == kSigner && signer_trusted; };
  const std::optional<AgkPin> pin = AgkPin{7, kKey, kSigner};
  struct Case {
    const char* what;
    std::uint32_t serial;
    std::string key;
    bool trusted, allowed;
  };
  // The pin stands at serial 7, so 1031 is a step of 1024, the largest allowed, and 1032 is one
  // too many.
  const Case cases[] = {
      {"same serial and key", 7, kKey, true, true},
      {"serial regression", 6, kKey, true, false},
      {"jump of 1025", 1032, kOther, true, false},
      {"jump of 1024", 1031, kOther, true, true},
      {"next serial", 8, kOther, true, true},
      {"same serial, new key, signer still trusted", 7, kOther, true, false},
      {"same serial, new key, signer gone", 7, kOther, false, true},
  };
  for (const auto& c : cases) {
    signer_trusted = c.trusted;
    EXPECT_EQ(pin_allows(pin, c.serial, c.key, trusted), c.allowed) << c.what;
  }
  EXPECT_TRUE(pin_allows(std::nullopt, 0, kOther, trusted)) << "first contact";
  signer_trusted = false;
  // An empty signer cannot count as gone, so the same serial with another key stays refused
  // although nobody is trusted.
  EXPECT_FALSE(pin_allows(AgkPin{7, kKey, ""}, 7, kOther, trusted)) << "a pin without signer";
}

TEST(AgkPins, StoredPerUserAndADamagedRowIsNoPin) {
  test_support::TempDir dir;
  auto store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  EXPECT_FALSE(*load_pin(store, "bob"));
  ASSERT_TRUE(save_pin(store, "bob", AgkPin{9, kKey, kSigner}));
  auto got = load_pin(store, "bob");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->serial, 9u);
  EXPECT_FALSE(*load_pin(store, "carol"));
  // The row has two fields instead of three; loading succeeds and yields no pin, as for a user
  // never seen.
  ASSERT_TRUE(store::groups(store).put(pin_name("bob"), util::as_bytes("[9,[1,2]]")));
  EXPECT_FALSE(*load_pin(store, "bob"));
}

}  // namespace
}  // namespace orlind::messenger::group_engine
