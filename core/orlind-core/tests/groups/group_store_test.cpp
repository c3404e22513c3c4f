/*
 * Tests how a group's state is kept in the store: a JSON record per chat, a numbered job queue, a
 * row of pending entries and a list of the chats that have a record. Saving a record is the
 * central step: it writes the record, appends its new jobs to the queue and adds the chat to the
 * list in one transaction, so a failure in one part undoes the others. Damage is handled by kind:
 * broken queue ends or pending entries fall back to what can be read, while a broken record or
 * chat list is an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::messenger::groups_v2 {
namespace {

namespace log = group_log;

const std::string kChat = "g:" + std::string(32, 'a');

class GroupStore : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  Store store = *Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));

  // Writes a row directly, past the record code, which lets tests plant damaged values.
  void put(const std::string& name, std::string_view value) {
    ASSERT_TRUE(store::groups(store).put(name, util::as_bytes(value)));
  }
  // A failed read and an absent row both come back as nullopt, so this cannot tell them apart.
  std::optional<std::string> get(const std::string& name) {
    auto v = store::groups(store).get(name);
    if (!v || !*v) return std::nullopt;
    return std::string((*v)->begin(), (*v)->end());
  }
};

TEST_F(GroupStore, JobQueue) {
  EXPECT_EQ(*log::queue_ends(store, kChat), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_FALSE(*log::has_jobs(store, kChat));
  // The ends take 16 bytes, so a 15-byte row is ignored and reads as an empty queue.
  put(log::queue_name(kChat), std::string(15, '\x01'));
  EXPECT_EQ(*log::queue_ends(store, kChat), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  // A start beyond the end counts as empty too, not as a huge queue.
  ASSERT_TRUE(log::set_queue_ends(store, kChat, 7, 5));
  EXPECT_FALSE(*log::has_jobs(store, kChat));
  ASSERT_TRUE(log::set_queue_ends(store, kChat, 4, 9));
  EXPECT_TRUE(*log::has_jobs(store, kChat));

  V2Record rec;
  // The queue holds numbers from 4 up to but not including 9, so these jobs become 9, 10 and 11
  // and the end moves to 12.
  rec.new_jobs = {log::Job::control("c"), log::Job::post("p"), log::Job::seen(258)};
  ASSERT_TRUE(rec.save(store, kChat));
  EXPECT_EQ(*log::queue_ends(store, kChat), (std::pair<std::uint64_t, std::uint64_t>{4, 12}));
  // A job row is one byte for the kind followed by its content.
  EXPECT_EQ(get(log::job_name(kChat, 9)),
            "\x01"
            "c");
  EXPECT_EQ(get(log::job_name(kChat, 10)),
            "\x03"
            "p");
  auto seen = log::Job::parse(*get(log::job_name(kChat, 11)));
  ASSERT_TRUE(seen);
  // 258 is 0x0102 and needs two bytes, so a position cut to one byte would not pass.
  EXPECT_EQ(seen->seen_position(), 258u);

  // A save without jobs leaves the queue alone.
  rec.new_jobs.clear();
  ASSERT_TRUE(rec.save(store, kChat));
  EXPECT_EQ(*log::queue_ends(store, kChat), (std::pair<std::uint64_t, std::uint64_t>{4, 12}));

  // Refused are an empty row, an unknown kind, and a seen job with seven bytes where its position
  // needs eight. The last literal is split so that its digits are not read as part of the hex
  // escape.
  for (const std::string& row : {std::string(), std::string("\x05x"),
                                 std::string("\x04"
                                             "1234567")})
    EXPECT_FALSE(log::Job::parse(row)) << row.size();
  EXPECT_EQ(log::Job::parse("\x02upload")->kind, log::Job::Kind::KeysUpload);
}

TEST_F(GroupStore, PendingEntries) {
  // Each entry is a four-byte length and its bytes. The first is complete; the second announces
  // five bytes but has one, so reading stops and keeps what came before.
  EXPECT_EQ(log::parse_pending(std::string("\0\0\0\x02\xAA\xBB\0\0\0\x05\xCC", 11)),
            std::vector<std::string>{"\xAA\xBB"});
  EXPECT_TRUE(log::parse_pending("abc").empty());
  // A length of zero is a real, empty entry, unlike the three-byte row above, which is too short
  // to hold a length.
  EXPECT_EQ(log::parse_pending(std::string(4, '\0')), std::vector<std::string>{""});
  ASSERT_TRUE(log::set_pending_entries(store, kChat, {"one", "", "three"}));
  EXPECT_EQ(*log::pending_entries(store, kChat), (std::vector<std::string>{"one", "", "three"}));
  // Storing no entries removes the row instead of leaving an empty one.
  ASSERT_TRUE(log::set_pending_entries(store, kChat, {}));
  EXPECT_EQ(get("pend:" + kChat), std::nullopt);
  EXPECT_TRUE(log::pending_entries(store, kChat)->empty());
}

TEST_F(GroupStore, ListOfV2Chats) {
  EXPECT_FALSE(*log::is_v2(store, "u:someone"));
  EXPECT_FALSE(*log::is_v2(store, kChat));
  ASSERT_TRUE(V2Record{}.save(store, kChat));
  // A second save must not list the chat twice.
  ASSERT_TRUE(V2Record{}.save(store, kChat));
  EXPECT_EQ(get("chats"), "[\"" + kChat + "\"]");
  EXPECT_TRUE(*log::is_v2(store, kChat));
  // The chat name is compared exactly, so upper case is another chat.
  EXPECT_FALSE(*log::is_v2(store, "g:" + std::string(32, 'A')));

  // A damaged list is an error, and a save does not write a shorter one over it.
  const std::string damaged = "[\"" + kChat + "\",\"g:other\"]x";
  put("chats", damaged);
  EXPECT_EQ(log::v2_chats(store).error().message(),
            "stored value failed to decrypt or decode: gv2 chats");
  const std::string other = "g:" + std::string(32, 'b');
  // The list cannot be extended without being read, so the whole save fails. Treating it as empty
  // would have lost the other chats named in it.
  EXPECT_FALSE(V2Record{}.save(store, other));
  EXPECT_EQ(get("chats"), damaged);
  EXPECT_EQ(get(V2Record::name(other)), std::nullopt);  // the record write was undone too
}

TEST_F(GroupStore, RecordJson) {
  V2Record rec;
  rec.group_id = "\x01\x02\x03";
  rec.states = {{"state", std::string(64, 's')}};
  rec.pending_deltas = {{true, "d"}};
  // Given out of order on purpose: sets and maps are written sorted, so equal records give equal
  // text.
  rec.wrapped = {"b", "a"};
  rec.admitted = {{"z", 1}, {"a", 4}};
  rec.rotation_wait = {{"u", {3, -5}}};
  rec.rotated_ms = -1;
  const auto text = rec.to_json();
  EXPECT_EQ(text.substr(0, 18), "{\"group_id\":\"AQID\"");
  EXPECT_NE(text.find("\"wrapped\":[\"a\",\"b\"]"), std::string::npos);
  EXPECT_NE(text.find("\"admitted\":{\"a\":4,\"z\":1}"), std::string::npos);
  EXPECT_NE(text.find("\"rotation_wait\":{\"u\":[3,-5]}"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
  auto back = V2Record::from_json(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_json(), text);
  // Base64 is written without padding: 16 bytes take 22 characters, not 24.
  EXPECT_EQ(b64(std::string(16, 'x')).size(), 22u);

  struct Case {
    const char* what;
    std::string json;
    bool ok;
  };
  // Unknown keys and missing fields are accepted, but known fields are read strictly. "AQJ" holds
  // 18 bits for two bytes, and its two spare bits are not zero. 4294967296 is one more than 32
  // bits can hold.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"unknown key", "{\"future\":[1,{\"a\":2}],\"cursor\":3}", true},
      {"array form", "[\"AQID\",[],[],[],[],[],5]", true},
      {"padded base64", "{\"group_id\":\"AQI=\"}", false},
      {"stray bits", "{\"group_id\":\"AQJ\"}", false},
      {"key twice", "{\"cursor\":1,\"cursor\":2}", false},
      {"number for a list", "{\"states\":5}", false},
      {"negative cursor", "{\"cursor\":-1}", false},
      {"serial too large", "{\"rotation_wait\":{\"u\":[4294967296,0]}}", false},
      {"pair of three", "{\"states\":[[\"AQID\",\"AQID\",\"AQID\"]]}", false},
      {"trailing text", "{}x", false},
      {"trailing space", "{} \n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(V2Record::from_json(c.json).has_value(), c.ok);
  }
  // An unknown key is read past but not kept, so saving the record again drops it.
  EXPECT_EQ(V2Record::from_json("{\"future\":1}")->to_json(), V2Record{}.to_json());
  EXPECT_EQ(V2Record::from_json("{\"wrapped\":[\"b\",\"a\",\"b\"]}")->wrapped,
            (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(V2Record::from_json("[\"AQID\",[],[],[],[],[],5]")->cursor, 5u);
}

// The own reaction per post: replaced, withdrawn, kept through the JSON, and the oldest
// dropped beyond the limit; a record written without the list has none.
TEST_F(GroupStore, OwnReactions) {
  V2Record rec;
  rec.note_own_reaction("p1", std::string("\xf0\x9f\x91\x8d"));
  rec.note_own_reaction("p2", std::string("x"));
  rec.note_own_reaction("p1", std::string("y"));
  EXPECT_EQ(rec.own_reaction("p1"), "y");
  rec.note_own_reaction("p2", std::nullopt);
  EXPECT_EQ(rec.own_reaction("p2"), std::nullopt);
  auto back = V2Record::from_json(rec.to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->own_reaction("p1"), "y");
  EXPECT_EQ(back->own_reactions.size(), 1u);

  // With p1 still there, this makes six entries too many. p1 and q0 to q4 are dropped, and q5 is
  // the oldest one left.
  for (std::size_t i = 0; i < V2Record::kOwnReactionsKept + 5; ++i)
    rec.note_own_reaction("q" + std::to_string(i), std::string("z"));
  EXPECT_EQ(rec.own_reactions.size(), V2Record::kOwnReactionsKept);
  EXPECT_EQ(rec.own_reaction("p1"), std::nullopt) << "the oldest went first";
  EXPECT_EQ(rec.own_reaction("q5"), "z");

  auto before = V2Record::from_json("{\"cursor\":3}");
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->own_reactions.empty());
  // A reaction entry needs both the post and the reaction; one value alone makes the whole record
  // unreadable.
  EXPECT_FALSE(V2Record::from_json("{\"own_reactions\":[[\"AQID\"]]}").has_value());
}

TEST_F(GroupStore, RecordLoadAndSave) {
  // No record is a successful load without a value, while the damaged one further down is an
  // error. Callers have to tell the two apart.
  EXPECT_EQ(*V2Record::load(store, kChat), std::nullopt);
  V2Record rec;
  rec.group_id = std::string(16, 'G');
  rec.cursor = 42;
  ASSERT_TRUE(rec.save(store, kChat));
  auto loaded = V2Record::load(store, kChat);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->cursor, 42u);
  put(V2Record::name(kChat), "{\"cursor\":\"x\"}");
  EXPECT_EQ(V2Record::load(store, kChat).error().message(),
            "stored value failed to decrypt or decode: gv2 record");
  // Inside a caller's transaction the save joins it.
  auto outer = store.atomically([&](Store& s) -> std::expected<void, StoreError> {
    if (auto r = rec.save(s, kChat); !r) return r;
    return std::unexpected(StoreError::database("caller gives up"));
  });
  EXPECT_FALSE(outer);
  EXPECT_FALSE(V2Record::load(store, kChat));  // still the damaged value: all rolled back
}

TEST(GroupRecordRules, KeyAndRotationRequests) {
  V2Record rec;
  rec.key_requests = {"6:B", "7:C"};
  rec.wrapped = {"A", "C"};
  // A request for 7 clears requests with other numbers, so "6:B" goes, and takes "A" out of the
  // wrapped set so that it can be wrapped again. "C" is not named and stays in both.
  rec.add_key_request(7, "A");
  EXPECT_EQ(rec.key_requests, (std::vector<std::string>{"7:C", "7:A"}));
  EXPECT_EQ(rec.wrapped, std::set<std::string>{"C"});
  // Asking again for the same pair adds nothing.
  rec.add_key_request(7, "A");
  EXPECT_EQ(rec.key_requests.size(), 2u);
  // The number before the colon is parsed, not compared as text: "+7" counts as 7 and stays, while
  // "x" is no number and is dropped.
  rec.key_requests = {"+7:C", "x:D"};
  rec.add_key_request(7, "A");
  EXPECT_EQ(rec.key_requests, (std::vector<std::string>{"+7:C", "7:A"}));

  // Keeps the highest serial together with the time of the first request. The lower serial 3
  // changes nothing; 8 replaces 5 but keeps 100, so repeated requests do not restart the wait.
  rec.note_rotation_request("u", 5, 100);
  rec.note_rotation_request("u", 3, 200);
  EXPECT_EQ(rec.rotation_wait["u"], (std::pair<std::uint32_t, std::int64_t>{5, 100}));
  rec.note_rotation_request("u", 8, 300);
  EXPECT_EQ(rec.rotation_wait["u"], (std::pair<std::uint32_t, std::int64_t>{8, 100}));
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
