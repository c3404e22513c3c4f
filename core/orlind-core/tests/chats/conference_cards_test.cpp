// The conference cards of group chats read in one call over a real store: which cards of
// which chats, and rows whose mark says nothing or no longer holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chats/chats_fixture.h"
#include "messenger/pipelines/chat_reads.h"
#include "store/tables.h"

namespace orlind::messenger {
namespace {

class ConferenceCards : public testing::ChatsFixture {
 protected:
  // A message of `chat` at `at` with a meeting card, a conference one unless said otherwise.
  std::string card(const std::string& chat, std::int64_t at, bool conference = true,
                   const std::function<void(store::StoredMessage&)>& tune = {}) {
    return put(chat, at, "fallback", [&](store::StoredMessage& m) {
      m.meeting = store::StoredMeeting{.starts_at_ms = 1'800'000'000'000,
                                       .duration_min = 60,
                                       .topic = "Topic",
                                       .conference = conference};
      if (tune) tune(m);
    });
  }
  std::vector<std::string> read(const std::vector<std::string>& chats,
                                const std::vector<std::string>& known, std::uint32_t recent = 100) {
    auto got = conference_cards(*shared, chats, recent, known);
    EXPECT_TRUE(got) << (got ? "" : got.error().text());
    std::vector<std::string> ids;
    if (got)
      for (const auto& m : *got) ids.push_back(m.id);
    return ids;
  }
};

TEST_F(ConferenceCards, TheNewestOfEachGroupChatAndTheKnownOnesHoweverDeep) {
  const std::string deepKnown = card("g:team", 1);
  card("g:team", 2);  // as deep, not known: not looked for
  for (int i = 0; i < 150; ++i) put("g:team", 10 + i);
  card("g:team", 500, true, [](auto& m) { m.thread_root = "root"; });  // not the main thread
  card("g:team", 600, /*conference=*/false);
  const std::string recent = card("g:team", 700);
  put("g:team", 750);
  const std::string direct = card("@bob", 800);  // a conference card needs a group chat
  const std::string elsewhere = card("g:other", 900);
  const std::string later = card("g:later", 50);

  EXPECT_EQ(read({"g:team", "@bob", "g:later"}, {deepKnown, recent, direct, elsewhere, "missing"}),
            (std::vector<std::string>{recent, deepKnown, later}));
  // A smaller reach leaves the newest card out unless it is known.
  EXPECT_EQ(read({"g:team"}, {}, 1), std::vector<std::string>{});
  EXPECT_EQ(read({"g:team"}, {recent}, 1), std::vector<std::string>{recent});
  EXPECT_TRUE(read({}, {deepKnown}).empty());
}

TEST_F(ConferenceCards, RowsKeptBeforeTheMarkAreOpenedAndARewriteKeepsTheMarkTrue) {
  const std::string kept = card("g:team", 10);
  const std::string gone = card("g:team", 20);
  const std::string moved = card("g:team", 30);
  put("g:team", 40);
  // As a store of the version before leaves them: nothing said of any row.
  store::testing::RawDb(dir.file("profile.db")).exec("UPDATE messages SET meeting = NULL");
  EXPECT_EQ(read({"g:team"}, {}), (std::vector<std::string>{moved, gone, kept}));

  {
    auto db = shared->db();
    auto deleted = *store::messages(*db).find(gone);
    store::clear_said(*deleted);
    deleted->deleted = true;
    ASSERT_TRUE(store::messages(*db).rewrite(*deleted));
    auto cancelled = *store::messages(*db).find(moved);
    cancelled->meeting->cancelled = true;
    ASSERT_TRUE(store::messages(*db).rewrite(*cancelled));
  }
  store::testing::RawDb raw(dir.file("profile.db"));
  EXPECT_EQ(raw.one("SELECT meeting FROM messages WHERE id = '" + gone + "'"), "0");
  EXPECT_EQ(raw.one("SELECT meeting FROM messages WHERE id = '" + moved + "'"), "1");
  EXPECT_EQ(read({"g:team"}, {}), (std::vector<std::string>{moved, kept}));
}

TEST_F(ConferenceCards, AReadMarksTheRowsKeptBeforeTheMarkByWhatTheyHold) {
  const std::string held = card("g:team", 10);
  const std::string plain = put("g:team", 20);
  const std::string deep = put("g:team", 5);  // beyond the reach: not opened, not marked
  store::testing::RawDb(dir.file("profile.db")).exec("UPDATE messages SET meeting = NULL");
  EXPECT_EQ(read({"g:team"}, {}, 2), std::vector<std::string>{held});
  store::testing::RawDb raw(dir.file("profile.db"));
  const auto mark = [&raw](const std::string& id) {
    return raw.one("SELECT meeting FROM messages WHERE id = '" + id + "'");
  };
  EXPECT_EQ(mark(held), "1");
  EXPECT_EQ(mark(plain), "0");
  EXPECT_EQ(mark(deep), "NULL");
  EXPECT_EQ(read({"g:team"}, {}, 2), std::vector<std::string>{held});
}

}  // namespace
}  // namespace orlind::messenger
