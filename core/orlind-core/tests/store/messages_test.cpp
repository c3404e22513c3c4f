// Message rows: writing, reading, unread counting and paging.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "store/row_reads.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orlind::store {
namespace {

using testing::open_ok;
using testing::RawDb;
using testing::TempDir;

StoredMessage msg(std::string id, std::string peer, std::int64_t sent_at, bool outgoing = false) {
  return testing::message(std::move(id), std::move(peer), sent_at, outgoing);
}

std::vector<std::string> ids(const std::vector<StoredMessage>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

std::string hex_of(const Tag& t) {
  return util::to_hex(t);
}

class MessageRows : public testing::StoreFixture {
 protected:
  std::int64_t unread(const std::string& peer) {
    RawDb db(path);
    auto v = db.one("SELECT unread FROM chats WHERE hex(tag) = upper('" +
                    hex_of(store.keys().tag(peer)) + "')");
    return v.empty() ? -1 : std::stoll(v);
  }
};

TEST_F(MessageRows, InsertAndReadBackEveryColumn) {
  StoredMessage m = msg("m1", "alice", 1000, true);
  m.status = MessageStatus::delivered;
  m.edited_at = 1500;
  m.expires_in = 60;
  m.expire_at = 61000;
  m.view_once = 1;
  m.reply_to = "m0";
  m.call = CallRecord{{1}, false, CallOutcome::Missed, 5, 0};
  m.notice = StoredNotice{1, "alice", 60, 0, ""};
  m.topic_id = "0123456789abcdef0123456789abcdef";
  insert(m);
  auto back = store::messages(store).find("m1");
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, m);
  EXPECT_EQ(store::messages(store).find("nope").value(), std::optional<StoredMessage>());

  RawDb db(path);
  EXPECT_EQ(db.one("SELECT call_outcome || ',' || notice || ',' || quote_of || ',' || hex(sub) "
                   "FROM messages"),
            "2,1,m0," +
                db.one("SELECT upper('" +
                       hex_of(*store.keys().sub_tag("alice", Sub{Sub::Kind::topic, *m.topic_id})) +
                       "')"));
  EXPECT_EQ(
      db.one("SELECT hex(tag) = upper('" + hex_of(store.keys().tag("alice")) + "') FROM messages"),
      "1");
  EXPECT_EQ(db.blob("SELECT body FROM messages").size(), 41 + Body::of(m).to_json()->size());
}

TEST_F(MessageRows, ThreadRootWinsOverTopicForTheSubTag) {
  StoredMessage m = msg("m1", "g:00", 1);
  m.thread_root = "root";
  m.topic_id = "topic";
  insert(m);
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT lower(hex(sub)) FROM messages"),
            hex_of(*store.keys().sub_tag("g:00", Sub{Sub::Kind::thread, "root"})));
}

TEST_F(MessageRows, ExistingIdIsLeftAlone) {
  insert(msg("m1", "alice", 1));
  RawDb db(path);
  const auto before = db.blob("SELECT body FROM messages");
  auto again = store::messages(store).insert(msg("m1", "bob", 2));
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(db.blob("SELECT body FROM messages"), before);
  EXPECT_EQ(db.one("SELECT count(*) FROM chats"), "1");
  EXPECT_EQ(unread("alice"), 1);
}

TEST_F(MessageRows, WhichMessagesCountUnread) {
  struct Case {
    const char* name;
    void (*shape)(StoredMessage&);
    int counts;
  } cases[] = {
      {"incoming text", [](StoredMessage&) {}, 1},
      {"outgoing", [](StoredMessage& m) { m.outgoing = true; }, 0},
      {"notice",
       [](StoredMessage& m) {
         m.notice = StoredNotice{2, "a", 0, 0, ""};
       },
       0},
      {"group event",
       [](StoredMessage& m) {
         m.system = StoredGroupEvent{2, "a", {}, {}, {}};
       },
       0},
      {"thread reply", [](StoredMessage& m) { m.thread_root = "r"; }, 0},
      {"topic message", [](StoredMessage& m) { m.topic_id = "t"; }, 1},
      {"incoming missed call",
       [](StoredMessage& m) {
         m.call = CallRecord{{}, false, CallOutcome::Missed, 0, 0};
       },
       1},
      {"incoming answered call",
       [](StoredMessage& m) {
         m.call = CallRecord{{}, false, CallOutcome::Answered, 0, 9};
       },
       0},
      {"incoming declined call",
       [](StoredMessage& m) {
         m.call = CallRecord{{}, false, CallOutcome::Declined, 0, 0};
       },
       0},
      {"outgoing missed call",
       [](StoredMessage& m) {
         m.call = CallRecord{{}, true, CallOutcome::Missed, 0, 0};
       },
       0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string peer = "peer" + std::to_string(n++);
    StoredMessage m = msg("id-" + peer, peer, 10);
    c.shape(m);
    insert(m);
    EXPECT_EQ(unread(peer), c.counts);
  }
}

TEST_F(MessageRows, UnreadRespectsTheReadMarker) {
  ASSERT_TRUE(store::chats(store).ensure("alice"));
  {
    RawDb db(path);
    db.exec("UPDATE chats SET read_at = 100, read_id = 'marker'");
  }
  insert(msg("older", "alice", 99));
  EXPECT_EQ(unread("alice"), 0);
  insert(msg("marker", "alice", 100));
  EXPECT_EQ(unread("alice"), 0);
  insert(msg("same-time", "alice", 100));
  EXPECT_EQ(unread("alice"), 1);
  insert(msg("newer", "alice", 101));
  EXPECT_EQ(unread("alice"), 2);
}

TEST_F(MessageRows, PagesBreakTiesByIdWithoutRepeatOrGap) {
  for (const char* id : {"a", "b", "c", "d", "e"}) insert(msg(id, "alice", 50));
  insert(msg("z", "alice", 40));
  insert(msg("other", "bob", 50));
  std::vector<std::string> seen;
  std::optional<std::string> anchor;
  for (;;) {
    auto page = store::messages(store).page("alice", SubFilter::main_only(), anchor, 2);
    ASSERT_TRUE(page);
    if (page->empty()) break;
    for (const auto& m : *page) seen.push_back(m.id);
    anchor = page->back().id;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"e", "d", "c", "b", "a", "z"}));
  EXPECT_TRUE(store::messages(store).page("alice", SubFilter::any(), std::nullopt, 0)->empty());
  EXPECT_TRUE(store::messages(store).page("alice", SubFilter::any(), "other", 10)->empty());
  EXPECT_TRUE(store::messages(store).page("alice", SubFilter::any(), "missing", 10)->empty());
}

// A page read once (an export's) opens the same bodies as a kept one, and neither hands back a
// body kept from before the row was written again.
TEST_F(MessageRows, APageReadOnceMatchesAKeptOneAndSeesARewrite) {
  for (int i = 1; i <= 3; ++i) insert(msg("m" + std::to_string(i), "alice", i));
  auto texts = [&](bool once) {
    auto rows = store::messages(store);
    auto page = once ? rows.page_once("alice", SubFilter::any(), std::nullopt, 10)
                     : rows.page("alice", SubFilter::any(), std::nullopt, 10);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    for (const auto& m : page.value_or(std::vector<StoredMessage>{}))
      out.push_back(m.id + "=" + m.text);
    return out;
  };
  const auto kept = texts(false);
  EXPECT_EQ(texts(true), kept);
  auto changed = store::messages(store).find("m2");
  ASSERT_TRUE(changed && *changed);
  (*changed)->text = "written again";
  ASSERT_TRUE(store::messages(store).rewrite(**changed));
  for (const bool once : {true, false, true}) {
    EXPECT_EQ(texts(once), (std::vector<std::string>{kept[0], "m2=written again", kept[2]}))
        << once;
  }
}

TEST_F(MessageRows, SubFilters) {
  insert(msg("main1", "g:1", 1));
  StoredMessage reply = msg("reply", "g:1", 2);
  reply.thread_root = "main1";
  insert(reply);
  StoredMessage topic = msg("topic", "g:1", 3);
  topic.topic_id = "t1";
  insert(topic);
  insert(msg("main2", "g:1", 4));
  auto page = [&](const SubFilter& f) {
    return ids(*store::messages(store).page("g:1", f, std::nullopt, 10));
  };
  EXPECT_EQ(page(SubFilter::any()), (std::vector<std::string>{"main2", "topic", "reply", "main1"}));
  EXPECT_EQ(page(SubFilter::main_only()), (std::vector<std::string>{"main2", "main1"}));
  EXPECT_EQ(page(SubFilter::sub(*store.keys().sub_tag("g:1", Sub{Sub::Kind::thread, "main1"}))),
            (std::vector<std::string>{"reply"}));
  EXPECT_EQ(page(SubFilter::sub(*store.keys().sub_tag("g:1", Sub{Sub::Kind::topic, "t1"}))),
            (std::vector<std::string>{"topic"}));
}

// The column keeps the numbers older stores and other readers of the file know.
TEST_F(MessageRows, EachStatusIsStoredAsItsCode) {
  const std::pair<MessageStatus, const char*> cases[] = {
      {MessageStatus::sending, "0"}, {MessageStatus::sent, "1"}, {MessageStatus::delivered, "2"},
      {MessageStatus::failed, "3"},  {MessageStatus::read, "4"},
  };
  int i = 0;
  for (const auto& [status, code] : cases) {
    SCOPED_TRACE(code);
    const std::string inserted = "i" + std::to_string(i), moved = "s" + std::to_string(i++);
    StoredMessage m = msg(inserted, "alice", i, true);
    m.status = status;
    insert(m);
    insert(msg(moved, "alice", i, true));
    ASSERT_TRUE(store::messages(store).set_status(moved, status));
    RawDb db(path);
    EXPECT_EQ(db.one("SELECT status FROM messages WHERE id = '" + inserted + "'"), code);
    EXPECT_EQ(db.one("SELECT status FROM messages WHERE id = '" + moved + "'"), code);
    EXPECT_EQ((*store::messages(store).find(inserted))->status, status);
  }
}

TEST_F(MessageRows, RowValuesAreNormalisedOnReading) {
  insert(msg("m1", "alice", 1));
  struct Case {
    const char* set;
    MessageStatus status;
    std::uint8_t view_once;
    std::uint32_t expires_in;
  } cases[] = {
      {"status = 7", MessageStatus::sending, 0, 0},
      {"status = 5", MessageStatus::sending, 0, 0},
      {"status = -1", MessageStatus::sending, 0, 0},
      {"status = 4", MessageStatus::read, 0, 0},
      {"view_once = 12", MessageStatus::sending, 9, 0},
      {"view_once = -3", MessageStatus::sending, 0, 0},
      {"expires_in = -5", MessageStatus::sending, 0, 0},
      {"expires_in = 5000000000", MessageStatus::sending, 0, 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    {
      RawDb db(path);
      db.exec(std::string("UPDATE messages SET status = 0, view_once = 0, expires_in = 0; UPDATE "
                          "messages SET ") +
              c.set);
    }
    auto m = store::messages(store).find("m1");
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->status, c.status);
    EXPECT_EQ((*m)->view_once, c.view_once);
    EXPECT_EQ((*m)->expires_in, c.expires_in);
  }
  {
    RawDb db(path);
    db.exec("UPDATE messages SET status = 'two'");
  }
  auto broken = store::messages(store).find("m1");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, StoreErrorKind::database);
}

TEST_F(MessageRows, BodyCopiedFromAnotherRowDoesNotOpen) {
  insert(msg("m1", "alice", 1));
  insert(msg("m2", "alice", 2));
  // Both bodies opened before: a cell seen under one id still does not open under another.
  ASSERT_EQ(store::messages(store).page("alice", SubFilter::any(), std::nullopt, 10)->size(), 2u);
  {
    RawDb db(path);
    db.exec(
        "UPDATE messages SET body = (SELECT body FROM messages WHERE id = 'm2') WHERE id = 'm1'");
  }
  auto one = store::messages(store).find("m1");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "stored value failed to decrypt or decode: message");
  auto page = store::messages(store).page("alice", SubFilter::any(), std::nullopt, 10);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "stored value failed to decrypt or decode: message");
  EXPECT_TRUE(store::messages(store).find("m2").value());
}

TEST_F(MessageRows, BodyThatDoesNotDecodeIsReportedAsTheMessage) {
  insert(msg("m1", "alice", 1));
  {
    RawDb db(path);
    db.set_blob("UPDATE messages SET body = ?",
                store.keys().seal("messages:m1", R"({"text":"no peer"})"));
  }
  auto m = store::messages(store).find("m1");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "stored value failed to decrypt or decode: message");
}

TEST_F(MessageRows, RewriteChangesOnlyBodyEditAndDeletion) {
  StoredMessage m = msg("m1", "alice", 1, true);
  m.status = MessageStatus::sent;
  insert(m);
  // Read before the rewrite, so a body kept from that read would show.
  ASSERT_EQ((*store::messages(store).find("m1"))->text, m.text);
  m.text = "edited";
  m.edited_at = 9;
  m.deleted = true;
  m.status = MessageStatus::read;
  m.expires_in = 30;
  m.notice = StoredNotice{2, "a", 0, 0, ""};
  ASSERT_TRUE(store::messages(store).rewrite(m));
  auto back = **store::messages(store).find("m1");
  EXPECT_EQ(back.text, "edited");
  EXPECT_EQ(back.edited_at, 9);
  EXPECT_TRUE(back.deleted);
  EXPECT_EQ(back.status, MessageStatus::sent);
  EXPECT_EQ(back.expires_in, 0u);
  EXPECT_EQ(store::messages(store).page("alice", SubFilter::any(), std::nullopt, 1)->front().text,
            "edited");
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT notice FROM messages"), "0");
  EXPECT_TRUE(store::messages(store).rewrite(msg("missing", "alice", 1)));
}

TEST_F(MessageRows, NonFiniteLocationIsRefusedBeforeAnyWrite) {
  StoredMessage m = msg("m1", "alice", 1);
  m.location = StoredLocation{std::nan(""), 1, 0, 0, false, ""};
  auto r = store::messages(store).insert(m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::corrupt_value);
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT count(*) FROM messages"), "0");
  EXPECT_EQ(db.one("SELECT count(*) FROM chats"), "0");
  m.location->lat = 1;
  insert(m);
  m.location->accuracy_m = INFINITY;
  EXPECT_FALSE(store::messages(store).rewrite(m));
  EXPECT_EQ(store::messages(store).find("m1").value()->location->accuracy_m, 0.0f);
}

TEST_F(MessageRows, MediaPathsFollowTheMediaRoot) {
  StoredMessage m = msg("m1", "alice", 1);
  StoredAttachment a;
  a.mime_type = "image/jpeg";
  a.local_path = "/old/orlind-p-media/m1/a.jpg";
  StoredVariant v;
  v.source_path = "/old/orlind-p-media/m1/src.jpg";
  StoredVariant received;
  a.variants = {v, received};
  m.attachment = a;
  insert(m);
  EXPECT_EQ(store::messages(store).find("m1").value()->attachment->local_path,
            "/old/orlind-p-media/m1/a.jpg");
  store.set_media_root("/new/orlind-p-media");
  const auto back = **store::messages(store).find("m1");
  EXPECT_EQ(back.attachment->local_path, "/new/orlind-p-media/m1/a.jpg");
  EXPECT_EQ(back.attachment->variants[0].source_path, "/new/orlind-p-media/m1/src.jpg");
  EXPECT_FALSE(back.attachment->variants[1].source_path);
}

TEST_F(MessageRows, NoticesInAWindowAndReplies) {
  StoredMessage n1 = msg("n1", "alice", 100);
  n1.notice = StoredNotice{1, "a", 0, 0, ""};
  StoredMessage n2 = msg("n2", "alice", 200);
  n2.notice = n1.notice;
  insert(n1);
  insert(n2);
  insert(msg("plain", "alice", 150));
  EXPECT_EQ(store::messages(store).newest_notice_between("alice", 100, 199).value(), 100);
  EXPECT_EQ(store::messages(store).newest_notice_between("alice", 100, 200).value(), 200);
  EXPECT_EQ(store::messages(store).newest_notice_between("alice", 201, 300).value(), std::nullopt);
  EXPECT_EQ(store::messages(store).newest_notice_between("bob", 0, 300).value(), std::nullopt);

  StoredMessage r1 = msg("r1", "alice", 300);
  r1.reply_to = "plain";
  insert(r1);
  EXPECT_EQ(store::messages(store).replies_to("plain").value(), std::vector<std::string>{"r1"});
  EXPECT_TRUE(store::messages(store).replies_to("n1")->empty());
}

TEST(StoredMessageExport, WhichMessagesAreExportable) {
  struct Case {
    const char* name;
    void (*shape)(StoredMessage&);
    bool exportable;
  } cases[] = {
      {"received", [](StoredMessage&) {}, true},
      {"received with status sending", [](StoredMessage& m) { m.status = MessageStatus::sending; },
       true},
      {"sent", [](StoredMessage& m) { m.outgoing = true, m.status = MessageStatus::sent; }, true},
      {"sending", [](StoredMessage& m) { m.outgoing = true, m.status = MessageStatus::sending; },
       false},
      {"failed", [](StoredMessage& m) { m.outgoing = true, m.status = MessageStatus::failed; },
       false},
      {"disappearing", [](StoredMessage& m) { m.expires_in = 5; }, false},
      {"view-once", [](StoredMessage& m) { m.view_once = 1; }, false},
      {"notice", [](StoredMessage& m) { m.notice = StoredNotice{}; }, false},
  };
  for (const auto& c : cases) {
    StoredMessage m = msg("m", "alice", 1);
    c.shape(m);
    EXPECT_EQ(is_exportable(m), c.exportable) << c.name;
  }
}

TEST(StoredQuoteOf, CutsCharactersNotBytes) {
  StoredMessage m;
  m.text = std::string(150, 'x');
  m.outgoing = true;
  EXPECT_EQ(StoredQuote::of(m), (StoredQuote{std::string(100, 'x'), true, std::nullopt}));
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xf0\x9f\x98\x80";
  m.text = wide;
  m.sender = "s";
  EXPECT_EQ(StoredQuote::of(m), (StoredQuote{wide, true, "s"}));
}

std::string plan(Store& store, const std::string& sql) {
  auto stmt = store.connection().prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(stmt);
  std::string out;
  while (stmt->step().value_or(false)) out += stmt->text(3).value_or("") + "\n";
  return out;
}

TEST_F(MessageRows, UnsupportedMarksOutliveOnlyTheirMessages) {
  ASSERT_TRUE(store::messages(store).insert(msg("b", "alice", 1)));
  ASSERT_TRUE(store::messages(store).insert(msg("a", "alice", 2)));
  for (const char* id : {"b", "a", "b", "gone"})
    ASSERT_TRUE(store::messages(store).mark_unsupported(id));
  EXPECT_EQ(store::messages(store).unsupported_ids().value(),
            (std::vector<std::string>{"a", "b", "gone"}));
  ASSERT_TRUE(store::messages(store).drop_orphan_unsupported());
  EXPECT_EQ(store::messages(store).unsupported_ids().value(), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(store::messages(store).clear_unsupported("a"));
  EXPECT_EQ(store::messages(store).unsupported_ids().value(), std::vector<std::string>{"b"});
  auto all = store::messages(store).ids();
  ASSERT_TRUE(all);
  std::sort(all->begin(), all->end());
  EXPECT_EQ(*all, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MessageRows, PageAndChatListQueriesUseTheirIndexes) {
  const std::string page =
      "SELECT " + std::string(MESSAGE_COLUMNS) +
      " FROM messages WHERE tag = ?1 AND (sent_at < ?2 OR (sent_at = ?2 AND id < ?3))";
  const std::string order = " ORDER BY sent_at DESC, id DESC LIMIT ?4";
  EXPECT_NE(plan(store, page + order).find("USING INDEX messages_by_chat (tag=?"),
            std::string::npos)
      << plan(store, page + order);
  EXPECT_NE(plan(store, page + " AND sub = ?5" + order)
                .find("USING INDEX messages_in_subs (tag=? AND sub=?"),
            std::string::npos)
      << plan(store, page + " AND sub = ?5" + order);
  // The main chat's messages are not in the sub-chat index: they are read by chat.
  const std::string main = plan(store, page + " AND sub IS NULL" + order);
  EXPECT_NE(main.find("USING INDEX messages_by_chat (tag=? AND sent_at<?)"), std::string::npos)
      << main;

  const std::string list =
      plan(store,
           "SELECT c.peer, m.id FROM chats c JOIN messages m ON m.id = (SELECT id FROM messages "
           "WHERE tag = c.tag ORDER BY sent_at DESC, id DESC LIMIT 1) "
           "ORDER BY m.sent_at DESC, m.id DESC");
  EXPECT_NE(list.find("USING INDEX messages_by_chat (tag=?)"), std::string::npos) << list;
  EXPECT_NE(list.find("USING INDEX sqlite_autoindex_messages_1 (id=?)"), std::string::npos) << list;

  // A burst at one time reads only the chat's notices in its window, not every message.
  const std::string notice =
      plan(store,
           "SELECT MAX(sent_at) FROM messages WHERE tag = ?1 AND notice = 1 AND sent_at >= ?2 AND "
           "sent_at <= ?3");
  EXPECT_NE(notice.find("USING INDEX messages_notices (tag=? AND sent_at>? AND sent_at<?)"),
            std::string::npos)
      << notice;
}

// The virtual machine's steps of the connection's cached statement that starts with `prefix`.
int vm_steps(Store& store, const char* prefix) {
  for (sqlite3_stmt* s = sqlite3_next_stmt(store.connection().raw(), nullptr); s;
       s = sqlite3_next_stmt(store.connection().raw(), s)) {
    if (std::strncmp(sqlite3_sql(s), prefix, std::strlen(prefix)) == 0)
      return sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0);
  }
  return -1;
}

TEST_F(MessageRows, TimerHoldsReachOnlyTimedMessages) {
  // Many untimed messages beside a few timed ones, as in any long-used store: copies of one.
  constexpr int kUntimed = 1000;
  ASSERT_TRUE(store::messages(store).insert(msg("u", "alice", 10)));
  {
    RawDb db(path);
    db.exec("BEGIN; CREATE TEMP TABLE seed AS SELECT * FROM messages WHERE id = 'u'");
    for (int i = 1; i < kUntimed; ++i)
      db.exec("UPDATE seed SET id = 'u" + std::to_string(i) +
              "'; INSERT INTO messages SELECT * FROM seed");
    db.exec("COMMIT");
  }
  StoredMessage unstarted = msg("unstarted", "alice", 1);
  unstarted.expires_in = 60;
  StoredMessage started = msg("started", "alice", 2);
  started.expires_in = 60;
  started.expire_at = 50'000;
  StoredMessage opened = msg("opened", "alice", 3);
  opened.view_once = 2;
  opened.expire_at = 40'000;
  for (const StoredMessage& m : {unstarted, started, opened})
    ASSERT_TRUE(store::messages(store).insert(m));

  const HoldLengths lengths{
      .unstarted = 1000, .unopened = 2000, .opened_at_most = 3000, .wiped = 4000};
  ASSERT_TRUE(store::messages(store).hold_timers(30'000, 100, lengths));
  RawDb db(path);
  EXPECT_EQ(db.rows("SELECT id, phase, until FROM expiry_holds ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"opened", "5", "3100"}, {"started", "1", "60100"}, {"unstarted", "0", "1100"}}));
  // The untimed messages are not read: the statement's steps do not grow with them.
  const int steps = vm_steps(store, "INSERT OR REPLACE INTO expiry_holds");
  EXPECT_GT(steps, 0);
  EXPECT_LT(steps, kUntimed);
}

}  // namespace
}  // namespace orlind::store
