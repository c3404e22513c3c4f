// The stored bot list and its tolerant reading, bot mode, the bot owner, the service's form
// of a bot, the buttons of a received bot message, and how often the background refresh may
// start.
#include "messenger/records/bots/bots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "messenger/base/shared.h"
#include "store/store.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"

namespace orlind::messenger::bots {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks the bot records against a store in a temporary directory, with a clock the tests move by
// hand. The BotsTest cases write through save_bots, or raw through put, and read back with
// known_bots, bot_mode and bot_owner. The BotWire cases need no store: they hand protobuf messages
// straight to from_wire and buttons_from_wire. Each test builds a fresh fixture, so a key that was
// not yet written is a state of its own, checked before the first put.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  // The span only borrows the characters, so the text has to outlive the call that takes it.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class BotsTest : public ::testing::Test {
 protected:
  BotsTest() {
    auto opened = store::Store::open(dir.file("s.db"), crypto::SecretBytes(32).view());
    // gtest's ASSERT macros return from the function, which a constructor does not allow, hence
    // EXPECT here.
    EXPECT_TRUE(opened.has_value());
    MessengerConfig config;
    config.data_dir = dir.path();
    // Nothing listens there: a refresh that starts fails at once and changes nothing.
    config.server_url = "http://127.0.0.1:1";
    config.user_id = "user-1";
    config.device_id = 1;
    config.device_token = "token";
    shared = test_support::context(std::move(config), std::move(*opened), {.clock = &clock});
  }

  // Writes the bytes as they are, past save_bots, so a test can store text that save_bots would
  // not produce.
  void put(std::string_view key, std::string_view value) {
    ASSERT_TRUE(shared->db()->set_meta(key, bytes_of(value)));
  }
  // A read error counts as a test failure here, so a case that expects no bots also proves that
  // the read itself succeeded.
  std::vector<BotInfo> known() {
    auto k = known_bots(*shared->db());
    EXPECT_TRUE(k.has_value());
    return k.value_or(std::vector<BotInfo>{});
  }

  // Members are destroyed in reverse order: shared goes first, while the clock it points to and
  // the directory with its store file still exist. Keep it declared last.
  test_support::TempDir dir{"orlind-bots"};
  util::ManualClock clock;
  std::shared_ptr<Shared> shared;
};

// The first bot carries live facts (online, online since, agent version) and quotes in its name;
// the second has a negative creation time and no provisioner. The stored form escapes the quotes,
// writes null for the missing provisioner and leaves the live facts out.
TEST_F(BotsTest, SavedListsReadBackWithoutTheLiveFactsInTheirStoredForm) {
  EXPECT_TRUE(known().empty());
  BotInfo a{"bot-a", "Helper \"one\"", 1700, true, "prov-1", true, 5000, "2.1"};
  BotInfo b{"bot-b", "Zweiter", -5, false, std::nullopt, false, std::nullopt, ""};
  ASSERT_TRUE(save_bots(*shared->db(), {a, b}));
  EXPECT_EQ(stored_form({a, b}),
            "[{\"user_id\":\"bot-a\",\"name\":\"Helper \\\"one\\\"\",\"created_at_ms\":1700,"
            "\"disabled\":true,\"provisioner_id\":\"prov-1\"},"
            "{\"user_id\":\"bot-b\",\"name\":\"Zweiter\",\"created_at_ms\":-5,"
            "\"disabled\":false,\"provisioner_id\":null}]");
  // Brings the expected value to what reading yields for keys that are not in the text: offline,
  // no online time, empty version.
  a.online = false;
  a.online_since_ms.reset();
  a.agent_version.clear();
  EXPECT_EQ(known(), (std::vector<BotInfo>{a, b}));

  // Saving replaces the whole list: after the empty save, bot-a is gone as well. is_known then
  // answers false and not with an error.
  ASSERT_TRUE(save_bots(*shared->db(), {}));
  EXPECT_EQ(stored_form({}), "[]");
  EXPECT_TRUE(known().empty());
  auto k = is_known(*shared->db(), "bot-a");
  ASSERT_TRUE(k.has_value());
  EXPECT_FALSE(*k);
}

// A list is read whole or not at all. "[" + ok + "] x" holds one good entry, yet the stray text
// after the array brings the count to 0.
TEST_F(BotsTest, StoredValuesReadTolerantlyOrAsNoBotsAtAll) {
  // The shortest entry the cases accept: disabled, provisioner_id and the live facts may be
  // missing.
  const std::string ok = R"({"user_id":"b","name":"n","created_at_ms":1})";
  struct Case {
    std::string text;
    std::size_t bots;  // 0: read as no bots
  };
  // The second case holds the same entry twice and expects 2, so reading does not merge entries
  // with the same user id. Null is accepted for provisioner_id and online_since_ms but refused for
  // disabled.
  const std::vector<Case> cases = {
      {"[]", 0},
      {" [ " + ok + " , " + ok + " ] \n", 2},
      // keys in any order, live facts read, unknown keys skipped, null where allowed
      {R"([{"created_at_ms":2,"extra":{"x":[1,2]},"name":"n","user_id":"b","online":true,)"
       R"("online_since_ms":null,"agent_version":"1","provisioner_id":null,"disabled":false}])",
       1},
      {R"([{"user_id":"b","name":"n"}])", 0},                               // no creation time
      {R"([{"user_id":"b","name":"n","name":"m","created_at_ms":1}])", 0},  // key twice
      {R"([{"user_id":1,"name":"n","created_at_ms":1}])", 0},               // wrong type
      {R"([{"user_id":"b","name":"n","created_at_ms":1.5}])", 0},
      {R"([{"user_id":"b","name":"n","created_at_ms":1,"disabled":"yes"}])", 0},
      {R"([{"user_id":"b","name":"n","created_at_ms":1,"disabled":null}])", 0},
      {"[" + ok + "] x", 0},  // text after the array
      {"[" + ok + ",]", 0},
      {ok, 0},  // no array
      {"[" + ok, 0},
      {"[\"b\"]", 0},
      {"", 0},
      {"\xff\xfe", 0},
  };
  for (const auto& c : cases) {
    // Each put overwrites the value of the case before, so a case depends on its own text alone.
    put(kBotsKey, c.text);
    EXPECT_EQ(known().size(), c.bots) << c.text;
  }
  // Live facts are honoured when the text has them, although stored_form does not write them. The
  // missing disabled key reads as false.
  put(kBotsKey, R"([{"user_id":"b","name":"n","created_at_ms":1,"provisioner_id":"p",)"
                R"("online":true,"online_since_ms":9,"agent_version":"3"}])");
  const auto read = known();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], (BotInfo{"b", "n", 1, false, "p", true, 9, "3"}));
}

TEST_F(BotsTest, BotModeIsTheOneByteOneAndTheOwnerAnyNonEmptyText) {
  // An error would show up as true, so the first check, which expects false for an unset key,
  // cannot pass on a failed read.
  auto mode = [&] { return bot_mode(*shared->db()).value_or(true); };
  EXPECT_FALSE(mode());
  // The value is compared whole: "11" and " 1" fail although they contain the one, so nothing is
  // trimmed and no prefix counts.
  for (const auto& [value, want] : std::vector<std::pair<std::string, bool>>{
           {"1", true}, {"true", false}, {"11", false}, {"0", false}, {"", false}, {" 1", false}}) {
    put(kModeKey, value);
    EXPECT_EQ(mode(), want) << value;
  }
  // An error becomes the text "error", which differs from the missing owner expected below and so
  // cannot be mistaken for it.
  auto owner = [&] { return bot_owner(*shared->db()).value_or("error"); };
  EXPECT_EQ(owner(), std::nullopt);
  put(kOwnerKey, "");
  EXPECT_EQ(owner(), std::nullopt);
  // Not valid UTF-8: 0xC3 opens a two-byte sequence and 0x28 does not continue it. Such a value
  // reads as no owner, without an error.
  put(kOwnerKey, "\xc3\x28");
  EXPECT_EQ(owner(), std::nullopt);
  put(kOwnerKey, "owner-7");
  EXPECT_EQ(owner(), "owner-7");
}

TEST(BotWire, StatusProvisionerAndOnlineTimeFollowTheServiceRules) {
  struct Case {
    int status;
    std::string provisioner;
    bool online;
    std::int64_t since;
    bool disabled;
    std::optional<std::string> kept_provisioner;
    std::optional<std::int64_t> kept_since;
  };
  // Among these statuses only 1 disables the bot. The online time is kept only for a bot that is
  // online with a time above zero: 5000 is dropped in the third row because the bot is offline, 0
  // and -3 because of their value. An empty provisioner becomes none.
  for (const auto& c : std::vector<Case>{{1, "p", true, 5000, true, "p", 5000},
                                         {2, "", true, 0, false, std::nullopt, std::nullopt},
                                         {0, "", false, 5000, false, std::nullopt, std::nullopt},
                                         {-1, "q", true, -3, false, "q", std::nullopt}}) {
    v1::BotInfo w;
    w.set_user_id("u");
    w.set_name("n");
    w.set_created_at_ms(7);
    w.set_status(c.status);
    w.set_provisioner_id(c.provisioner);
    w.set_online(c.online);
    w.set_online_since_ms(c.since);
    w.set_agent_version("v9");
    const BotInfo b = from_wire(w);
    EXPECT_EQ(b,
              (BotInfo{"u", "n", 7, c.disabled, c.kept_provisioner, c.online, c.kept_since, "v9"}))
        << c.status;
  }
}

TEST(BotWire, ButtonsAreCutCheckedAndClamped) {
  google::protobuf::RepeatedPtrField<v1::BotButton> wire;
  auto add = [&](std::string id, std::string label, int style) {
    auto& b = *wire.Add();
    b.set_id(std::move(id));
    b.set_label(std::move(label));
    b.set_style(style);
  };
  std::string label70;
  for (int i = 0; i < 70; ++i) label70 += "\xc3\xa9";  // é, two bytes
  // 70 letters of two bytes make 140 bytes. The label comes out as the first 128, which is 64
  // whole letters, so the cut does not split one.
  add("a", label70, 7);
  add("", "empty id", 0);
  add(std::string(65, 'x'), "too long", 0);
  add(std::string(64, 'y'), "longest", -1);
  // The first button with an id wins: got[0] below still has the long label. Ids are compared with
  // case, so "A" is another button.
  add("a", "second a", 1);
  add("A", "other case", 1);
  // The limit of 12 applies before the checks. The six buttons above and b0 to b5 fill it, three
  // of them are dropped and nine remain; b6 does not move up into a freed place.
  for (int i = 0; i < 9; ++i) add("b" + std::to_string(i), "more", 1);  // 15 in all
  const auto got = buttons_from_wire(wire);
  std::vector<std::string> ids;
  for (const auto& b : got) ids.push_back(b.id);
  // Of the first 12, the empty, the too long and the repeated id are dropped.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", std::string(64, 'y'), "A", "b0", "b1", "b2", "b3",
                                           "b4", "b5"}));
  EXPECT_EQ(got[0].label, label70.substr(0, 128));
  // Styles are clamped to 0 to 2: 7 becomes 2, -1 becomes 0, and 1 stays.
  EXPECT_EQ(got[0].style, 2);
  EXPECT_EQ(got[1].style, 0);
  EXPECT_EQ(got[2].style, 1);
  for (const auto& b : got) EXPECT_FALSE(b.pressed);
}

// The starts fall at 0 s and 61 s, with refusals at 30 s and 59.9 s. A refused call does not begin
// a new window, otherwise the call at 61 s would be refused too.
TEST_F(BotsTest, ARefreshStartsAtMostOnceInAnySixtySeconds) {
  Refresher bots;
  EXPECT_TRUE(refresh_bots_soon(*shared, bots));
  clock.advance(seconds(30));
  EXPECT_FALSE(refresh_bots_soon(*shared, bots));
  clock.advance(milliseconds(29'900));  // 59.9 s count as 59
  EXPECT_FALSE(refresh_bots_soon(*shared, bots));
  clock.advance(milliseconds(1'100));
  EXPECT_TRUE(refresh_bots_soon(*shared, bots));
  // The refreshes have to be finished before the store is read, or one still running could write
  // after the check.
  bots.crew.stop_and_join();
  // The failed refreshes left nothing behind.
  EXPECT_FALSE(shared->db()->meta(kBotsKey).value().has_value());
  // The clock still stands at 61 s, the moment of the last start, and the failure of that refresh
  // does not earn an earlier retry.
  EXPECT_FALSE(refresh_bots_soon(*shared, bots));
}

}  // namespace
}  // namespace orlind::messenger::bots
