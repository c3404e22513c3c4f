// The address book's stored records and what the call interface admits of a book.
#include "messenger/features/contacts/address_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_test_support.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::address_book {
namespace {

// The encoded text is compared character by character, so key order and the absence of spaces are
// part of the stored format.
TEST(AddressBookRecords, WrittenCompactAndReadBack) {
  Today t{.day = -3, .hashes = {std::vector<std::uint8_t>(16, 255)}, .exhausted = true};
  EXPECT_EQ(
      encode(t),
      R"({"day":-3,"hashes":[[255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255]],"exhausted":true})");
  // The entries are given in descending order and come out sorted by number, ...0001 before
  // ...0002, which keeps the encoding the same however the book was filled.
  Pending p{.entries = {{"+15550000002", "B \"b\""}, {"+15550000001", "A"}}};
  EXPECT_EQ(encode(p), R"({"entries":{"+15550000001":"A","+15550000002":"B \"b\""}})");

  Today t2;
  ASSERT_TRUE(decode(encode(t), t2));
  EXPECT_EQ(t2.day, -3);
  EXPECT_EQ(t2.hashes, t.hashes);
  EXPECT_TRUE(t2.exhausted);
  Pending p2;
  ASSERT_TRUE(decode(encode(p), p2));
  EXPECT_EQ(p2.entries, p.entries);
  // Keys in any order, other keys skipped, "exhausted" defaults to false.
  ASSERT_TRUE(decode(R"({"x":{"y":[1]},"hashes":[],"day":7})", t2));
  // t2 still held day -3 and exhausted true from the decode before. Both must be overwritten, so
  // decoding into a used record leaves no old values behind, even for a key that is absent.
  EXPECT_EQ(t2.day, 7);
  EXPECT_FALSE(t2.exhausted);
  ASSERT_TRUE(decode(R"({"v":1,"entries":{}})", p2));
  EXPECT_TRUE(p2.entries.empty());
}

// Decoding is strict: a missing required key, a repeated key, a wrong type, a byte of 256, a day
// too large for 64 bits or text after the closing brace each fail the whole record.
TEST(AddressBookRecords, EveryFaultMakesTheRecordUnreadable) {
  for (const char* bad : {"", "null", "[]", "[1,[]]", R"({"hashes":[]})", R"({"day":1})",
                          R"({"day":1,"hashes":[],"day":2})", R"({"day":"1","hashes":[]})",
                          R"({"day":1.5,"hashes":[]})", R"({"day":1,"hashes":[[256]]})",
                          R"({"day":1,"hashes":[],"exhausted":1})", R"({"day":1,"hashes":[]} x)",
                          R"({"day":99999999999999999999,"hashes":[]})"}) {
    Today t;
    EXPECT_FALSE(decode(bad, t)) << bad;
  }
  // Here entries is required, so an empty object fails although an empty entries map reads well.
  // Repeats are refused at both levels, as are a lone surrogate and a missing final brace.
  for (const char* bad : {"", "{}", R"({"entries":[]})", R"({"entries":{"+1":1}})",
                          R"({"entries":{"+1":"a","+1":"b"}})", R"({"entries":{},"entries":{}})",
                          R"({"entries":{"+1":"\ud800"}})", R"({"entries":{"+1":"a"})"}) {
    Pending p;
    EXPECT_FALSE(decode(bad, p)) << bad;
  }
}

TEST(AddressBookRecords, AStoredValueThatDoesNotReadIsTheDecodeError) {
  test_support::TempDir dir;
  store::Store db = store::testing::open_ok(dir.file("s.db"));
  // Nothing has been stored yet, which loads as an empty record; only a value that is present but
  // unreadable is an error.
  auto none = load<Pending>(db);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  // Valid JSON, but the name is a number where a string is needed, so the failure comes from
  // decoding the record and not from the store.
  ASSERT_TRUE(db.set_meta("ab_pending", store::testing::bytes(R"({"entries":{"+1":2}})")));
  auto bad = load<Pending>(db);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, store::StoreErrorKind::corrupt_value);
  EXPECT_EQ(MessengerError::from(bad.error()).text(),
            "stored value failed to decrypt or decode: address book state");
}

TEST(AddressBookEntries, OnlyWellFormedNumbersWithTheFirstNameGiven) {
  // A number is a plus sign and 8 to 15 ASCII digits: those with 7 and 16 are dropped, those with
  // 8 and 15 kept. Blanks around it are trimmed, but one inside spoils it. The explicit length of
  // 13 keeps the zero byte in the string, and the split literal stops the digits after it from
  // joining the escape.
  const std::vector<std::pair<std::string, std::vector<std::string>>> book{
      {"  Ann  ",
       {" +15550000001\t", "+1555000000", "+1234567", "+1234567890123456", "15550000002",
        "+1555 0000003", "+15550000004x",
        "+\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8", "", "+",
        std::string("+1555000\0"
                    "0005",
                    13)}},
      {"Bea", {"+15550000001", "+12345678", "+123456789012345"}},
  };
  const Entries got = book_entries(book);
  // Both people have +15550000001, and the one listed first gives the name. Ann's own name has
  // lost its surrounding spaces.
  EXPECT_EQ(got, (Entries{{"+15550000001", "Ann"},
                          {"+1555000000", "Ann"},
                          {"+12345678", "Bea"},
                          {"+123456789012345", "Bea"}}));
}

}  // namespace
}  // namespace orlind::messenger::address_book
