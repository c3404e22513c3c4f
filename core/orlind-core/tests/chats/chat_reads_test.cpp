// The chat list, message pages and text search over a real store.
#include "messenger/pipelines/chat_reads.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chats/chats_fixture.h"
#include "store/tables.h"

namespace orlind::messenger {
namespace {

using testing::kMe;

// Fills a store through the fixture's put and reads it back with search_messages, list_messages
// and list_chats. The helpers search and page reduce the results to texts and ids, so that one
// comparison checks both content and order. Results come newest first by time, and equal times are
// settled by the larger id. The ids put returns rise with insertion, and the expected orders rest
// on that.
class ChatReadsTest : public testing::ChatsFixture {
 protected:
  std::vector<std::string> search(const std::string& q,
                                  std::optional<std::string_view> chat = std::nullopt,
                                  std::uint32_t limit = 50) {
    auto found = search_messages(*shared, q, chat, limit);
    EXPECT_TRUE(found) << (found ? "" : found.error().text());
    std::vector<std::string> texts;
    if (found)
      for (const auto& m : *found) texts.push_back(m.text);
    return texts;
  }
  std::vector<std::string> page(const std::string& chat, std::optional<std::string> before,
                                std::uint32_t limit) {
    // The optional view points into the parameter before, which lives until the call returns.
    auto got = list_messages(
        *shared, chat, before ? std::optional<std::string_view>(*before) : std::nullopt, limit);
    EXPECT_TRUE(got) << (got ? "" : got.error().text());
    std::vector<std::string> ids;
    if (got)
      for (const auto& m : *got) ids.push_back(m.id);
    return ids;
  }
};

// Query and text are both lower-cased and then compared as substrings. STRASSE becomes strasse and
// misses straße, since only case folding would turn ß into ss. A query that is blank after
// trimming finds nothing, not everything.
TEST_F(ChatReadsTest, SearchTrimsAndLowerCasesTheQueryButFoldsNoAccents) {
  put("@bob", 1, "Meet me at the CAFÉ tomorrow");
  put("@bob", 2, "a plain cafe here");
  put("@bob", 3, "Die Straße ist lang");
  put("@bob", 4, "tab\there");
  // Full lower-casing turns the last Σ of a word into ς, so this becomes οδος. Mapping letter by
  // letter would end in σ and miss the query.
  put("@bob", 5, "ΟΔΟΣ");
  struct Case {
    std::string query;
    std::vector<std::string> found;
  } cases[] = {
      {"  CAFÉ  ", {"Meet me at the CAFÉ tomorrow"}},
      {"\u00a0\u3000Café\n", {"Meet me at the CAFÉ tomorrow"}},  // Unicode white space
      {"cafe", {"a plain cafe here"}},                           // accents stay apart
      {"STRASSE", {}},                                           // lower-cased, not folded
      {"STRAßE", {"Die Straße ist lang"}},
      {"B\tH", {"tab\there"}},  // white space inside the query is kept
      {"οδος", {"ΟΔΟΣ"}},       // full lower-casing of both sides
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.found) << "query: " << c.query;
}

TEST_F(ChatReadsTest, SearchIsNewestFirstSkipsDeletedAndStopsAtTheLimit) {
  const std::string a = put("@bob", 100, "word one");
  const std::string b = put("@carol", 100, "word two");  // same time: the larger id first
  // Matches and would be the newest hit, so its absence below is due to the deletion alone.
  put("@bob", 300, "word gone", [](auto& m) { m.deleted = true; });
  put("@bob", 200, "word three");
  put("@bob", 400, "nothing here");
  EXPECT_EQ(search("WORD"), (std::vector<std::string>{"word three", "word two", "word one"}));
  EXPECT_EQ(search("word", "@bob"), (std::vector<std::string>{"word three", "word one"}));
  EXPECT_EQ(search("word", std::nullopt, 2), (std::vector<std::string>{"word three", "word two"}));
  // A limit of 0 is raised to 1.
  EXPECT_EQ(search("word", std::nullopt, 0), (std::vector<std::string>{"word three"}));
  EXPECT_TRUE(search("word", "@nobody").empty());
  // Checks the premise of the tie above: b was put later and has the larger id, so "word two"
  // comes before "word one".
  EXPECT_LT(a, b);
}

TEST_F(ChatReadsTest, SearchSeesWhatAnotherConnectionCommittedAndFailsOnAnUnreadableRow) {
  put("@bob", 1, "first note");
  EXPECT_EQ(search("note").size(), 1u);
  // Put between two searches: a search must not answer from a view of the store that is older than
  // this row.
  put("@bob", 2, "second note");
  EXPECT_EQ(search("note").size(), 2u);
  {
    auto db = shared->db();
    // Replaces the body with a single zero byte that no longer reads as a message. The search then
    // fails as a whole with a storage error, although the first note still matches, and does not
    // quietly leave the row out.
    ASSERT_TRUE(db->connection().exec("UPDATE messages SET body = x'00' WHERE sent_at = 2"));
  }
  auto broken = search_messages(*shared, "note", std::nullopt, 50);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, MessengerErrorKind::storage);
}

TEST_F(ChatReadsTest, AReaderScansBesideAnOpenWriteAndCannotWrite) {
  put("@bob", 1, "committed");
  auto db = shared->db();
  auto reader = db->open_reader();
  ASSERT_TRUE(reader) << reader.error().message();
  // SQLite's BEGIN IMMEDIATE takes the write lock at once, and the insert below stays uncommitted
  // until the ROLLBACK.
  ASSERT_TRUE(db->connection().exec("BEGIN IMMEDIATE"));
  store::StoredMessage pending;
  pending.id = util::Uuid::now_v7().to_string();
  pending.peer = "@bob";
  pending.sent_at = 2;
  pending.text = "uncommitted";
  ASSERT_TRUE(store::messages(*db).insert(pending));
  std::vector<std::string> seen;
  // Runs while the write is open: it must neither fail nor wait for it, and must see only the
  // committed row.
  auto scanned = store::messages(*reader).scan("@bob", [&](store::StoredMessage&& m) {
    seen.push_back(m.text);
    return std::expected<bool, store::StoreError>(true);
  });
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_EQ(seen, std::vector<std::string>{"committed"});
  // Ends the write before the reader tries one, so the refusal below comes from the reader itself
  // and not from a store that is locked.
  ASSERT_TRUE(db->connection().exec("ROLLBACK"));
  const std::uint8_t one = '1';
  EXPECT_FALSE(reader->set_meta("read_receipts", std::span<const std::uint8_t>(&one, 1)));
}

TEST_F(ChatReadsTest, PagesWithEqualTimesLoseAndRepeatNothing) {
  std::vector<std::string> ids;
  for (std::int64_t at : {10, 20, 20, 20, 30, 30, 40}) ids.push_back(put("@bob", at));
  put("@bob", 50, "reply", [&](auto& m) { m.thread_root = ids[0]; });  // not in the main thread
  // Its time falls between those of @bob, so a page that mixed up the chats would show it.
  put("@carol", 25);
  // Newest first: time, then id, both descending (ids rise with insertion here).
  const std::vector<std::string> all = {ids[6], ids[5], ids[4], ids[3], ids[2], ids[1], ids[0]};
  // With size 2 the pages are 6 5, 4 3, 2 1 and 0. The first break falls between the two messages
  // at 30 and the second among the three at 20, so an anchor that used the time alone would skip
  // or repeat some.
  for (std::uint32_t size : {1u, 2u, 3u}) {
    std::vector<std::string> seen;
    std::optional<std::string> before;
    for (;;) {
      auto got = page("@bob", before, size);
      if (got.empty()) break;
      EXPECT_LE(got.size(), size);
      seen.insert(seen.end(), got.begin(), got.end());
      // The last and oldest id of a page is the anchor of the next, and is itself left out there.
      before = got.back();
    }
    EXPECT_EQ(seen, all) << "page size " << size;
  }
  // An anchor that is not in the chat gives an empty page and does not start again from the newest
  // message.
  EXPECT_TRUE(page("@carol", ids[3], 10).empty());  // an anchor of another chat
  EXPECT_TRUE(page("@bob", std::string("missing"), 10).empty());
  EXPECT_EQ(page("@bob", std::nullopt, 0).size(), 1u);
}

TEST_F(ChatReadsTest, PageLimitIsClampedTo500) {
  // One message more than the limit, so the cap shows as 500 and not 501.
  for (int i = 0; i < 501; ++i) put("@bob", i);
  EXPECT_EQ(page("@bob", std::nullopt, 10000).size(), 500u);
  EXPECT_EQ(clamp_page_limit(0), 1u);
  EXPECT_EQ(clamp_page_limit(500), 500u);
}

TEST_F(ChatReadsTest, ChatListOrderPinsTypingNoticesAndGroups) {
  put("@old", 100);
  const std::string bob_main = put("@bob", 200, "main");
  // The newest message of the test. It moves @bob to the top, while the text and the time shown
  // still come from the main message at 200.
  put("@bob", 900, "in a thread", [&](auto& m) { m.thread_root = bob_main; });
  const std::string c1 = put("@c1", 500);
  const std::string c2 = put("@c2", 500);  // same time, larger id: listed first
  const std::string group = "g:000102030405060708090a0b0c0d0e0f";
  put(group, 300, "hello all", [](auto& m) { m.sender = "@dan"; });
  put("@note", 50, "", [](auto& m) { m.notice = store::StoredNotice{1, "@bob", 30, 0, {}}; });
  // Older than the chat's other message, so it can only show up as the pinned one. Its text of 150
  // x and an é is cut to 100 characters.
  const std::string pinned = put("@old", 10, std::string(150, 'x') + "é");
  const std::string elsewhere = put("@c1", 1);
  {
    auto db = shared->db();
    // A chat that has flags but no message does not appear in the list.
    ASSERT_TRUE(
        store::chats(*db).set_flags("@empty", true, std::nullopt, std::nullopt));  // no message
    ASSERT_TRUE(store::chats(*db).set_pin("@old", {pinned, 1, kMe}));
    // A pin whose message does not exist, like the next one that points into another chat, shows
    // no pinned message; the chat itself stays listed.
    ASSERT_TRUE(store::chats(*db).set_pin("@c1", {"no-such", 1, kMe}));
    ASSERT_TRUE(
        store::chats(*db).set_pin("@c2", {elsewhere, 1, kMe}));  // a message of another chat
    ASSERT_TRUE(store::contacts(*db).set_phone("@dan", "+100"));
    ASSERT_TRUE(store::contacts(*db).set_peer_name("@dan", "Dan"));
    // Gives the group a phone number on purpose, so the check below shows that it is cleared and
    // not merely absent.
    ASSERT_TRUE(store::contacts(*db).set_phone(group, "+200"));
  }
  typing.in()->emplace("@c1", std::pair{clock.monotonic(), 0u});

  auto list = list_chats(*shared, ChatListServices{.typing = &typing});
  ASSERT_TRUE(list) << list.error().text();
  std::vector<std::string> order;
  for (const auto& s : *list) order.push_back(s.chat.peer);
  // Newest first by 900, 500, 500, 300, 100 and 50. The two chats at 500 are placed by comparing
  // their message ids.
  EXPECT_EQ(order, (std::vector<std::string>{"@bob", c2 > c1 ? "@c2" : "@c1",
                                             c2 > c1 ? "@c1" : "@c2", group, "@old", "@note"}));
  auto of = [&](const std::string& peer) {
    for (const auto& s : *list)
      if (s.chat.peer == peer) return s;
    ADD_FAILURE() << peer;
    return ChatSummary{};
  };
  // A thread reply orders the chat but the main thread's message is shown.
  EXPECT_EQ(of("@bob").chat.last_text, "main");
  EXPECT_EQ(of("@bob").chat.last_at_ms, 200);
  ASSERT_TRUE(of("@old").pinned_message);
  EXPECT_EQ(of("@old").pinned_message->text, std::string(100, 'x'));
  EXPECT_FALSE(of("@c1").pinned_message);
  EXPECT_FALSE(of("@c2").pinned_message);
  EXPECT_TRUE(of("@c1").chat.typing);
  EXPECT_FALSE(of("@c2").chat.typing);
  ASSERT_TRUE(of("@note").last_notice);
  EXPECT_EQ(of("@note").last_notice->kind, 0);  // the timer change
  EXPECT_EQ(of("@note").last_notice->actor, "@bob");
  const auto g = of(group);
  EXPECT_TRUE(g.chat.is_group);
  EXPECT_FALSE(g.chat.phone);  // cleared for groups
  // No group service was passed in, so the member count stays 0. The sender's name still comes
  // from the contacts.
  EXPECT_EQ(g.chat.group_count, 0u);
  EXPECT_EQ(g.chat.last_sender_name, "Dan");
}

TEST_F(ChatReadsTest, ChatListTakesBotsAndGroupRecordsFromItsNeighbours) {
  const std::string group = "g:000102030405060708090a0b0c0d0e0f";
  put(group, 300);
  put("@bot", 200);
  // The list learns about bots and groups only through these callbacks, so the test can supply
  // them without storing any record.
  ChatListServices services;
  services.known_bots = [](store::Store&) {
    return std::expected<std::vector<KnownBot>, store::StoreError>(
        std::vector<KnownBot>{{"@bot", "Helper"}});
  };
  services.group = [](store::Store&, const std::string&) {
    // The title, the 4 members and the 60 seconds go into the group's chat entry; the empty avatar
    // turns into none.
    return std::expected<std::optional<GroupSummary>, store::StoreError>(
        GroupSummary{"Team", {}, 4, false, 60});
  };
  auto list = list_chats(*shared, services);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].chat.title, "Team");
  EXPECT_FALSE((*list)[0].chat.avatar);  // an empty group avatar is none
  EXPECT_EQ((*list)[0].chat.group_count, 4u);
  EXPECT_EQ((*list)[0].chat.expires_in, 60u);
  EXPECT_TRUE((*list)[1].chat.is_bot);
  EXPECT_EQ((*list)[1].chat.title, "Helper");

  // When the bots cannot be read, the whole list fails with a storage error instead of showing
  // @bot as an ordinary chat.
  services.known_bots = [](store::Store&) {
    return std::expected<std::vector<KnownBot>, store::StoreError>(
        std::unexpected(store::StoreError::database("bots unreadable")));
  };
  auto failed = list_chats(*shared, services);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MessengerErrorKind::storage);
}

}  // namespace
}  // namespace orlind::messenger
