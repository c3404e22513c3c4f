// Base schema and migrations, on real files built by the tests themselves.

#include "store/schema.h"

#include <map>

#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::store {
namespace {

using testing::open_ok;
using testing::RawDb;
using testing::TempDir;

// The final layout, column by column: name, type, NOT NULL, default, primary key position.
const std::map<std::string, std::vector<std::string>> final_columns = {
    {"meta", {"k TEXT 0 NULL 1", "v BLOB 1 NULL 0"}},
    {"users", {"tag BLOB 0 NULL 1", "data BLOB 1 NULL 0"}},
    {"contacts",
     {"tag BLOB 0 NULL 1", "phone BLOB 0 NULL 0", "name BLOB 0 NULL 0", "peer BLOB 0 NULL 0",
      "profile_name BLOB 0 NULL 0", "ab_name BLOB 0 NULL 0", "avatar BLOB 0 NULL 0",
      "profile_at INTEGER 1 0 0", "link_speed INTEGER 1 0 0", "bot_seen INTEGER 1 0 0",
      "profile_extra BLOB 0 NULL 0", "my_avatar BLOB 0 NULL 0"}},
    {"chats",
     {"tag BLOB 0 NULL 1", "peer BLOB 1 NULL 0", "unread INTEGER 1 0 0", "read_at INTEGER 1 0 0",
      "read_id TEXT 0 NULL 0", "muted INTEGER 1 0 0", "pinned INTEGER 1 0 0",
      "archived INTEGER 1 0 0", "expires_in INTEGER 1 0 0", "expires_version INTEGER 1 0 0",
      "expires_mine INTEGER 1 0 0", "secure INTEGER 1 0 0", "pin BLOB 0 NULL 0"}},
    {"messages",
     {"id TEXT 0 NULL 1", "tag BLOB 1 NULL 0", "outgoing INTEGER 1 NULL 0",
      "sent_at INTEGER 1 NULL 0", "status INTEGER 1 NULL 0", "body BLOB 1 NULL 0",
      "edited_at INTEGER 0 NULL 0", "deleted INTEGER 1 0 0", "call_outcome INTEGER 0 NULL 0",
      "expires_in INTEGER 1 0 0", "expire_at INTEGER 0 NULL 0", "view_once INTEGER 1 0 0",
      "quote_of TEXT 0 NULL 0", "notice INTEGER 1 0 0", "sub BLOB 0 NULL 0",
      "meeting INTEGER 0 NULL 0"}},
    {"outbox",
     {"n INTEGER 0 NULL 1", "message_id TEXT 0 NULL 0", "item BLOB 1 NULL 0",
      "prepared BLOB 0 NULL 0", "attempts INTEGER 1 0 0", "low INTEGER 1 0 0",
      "since INTEGER 0 NULL 0"}},
    {"receipt_rows", {"n INTEGER 0 NULL 1", "match BLOB 1 NULL 0", "ids INTEGER 1 NULL 0"}},
    {"receipt_ids",
     {"n INTEGER 1 NULL 1", "id BLOB 1 NULL 2", "part BLOB 0 NULL 0", "at INTEGER 1 NULL 0"}},
    {"reactions",
     {"message_id TEXT 1 NULL 1", "who BLOB 1 NULL 2", "emoji BLOB 1 NULL 0",
      "at INTEGER 1 NULL 0"}},
    {"transfers",
     {"n INTEGER 0 NULL 1", "message_id TEXT 1 NULL 0", "quality INTEGER 1 NULL 0",
      "upload INTEGER 1 NULL 0", "class INTEGER 1 NULL 0", "wifi_only INTEGER 1 0 0",
      "failed INTEGER 1 0 0", "job BLOB 1 NULL 0"}},
    {"receipts",
     {"message_id TEXT 1 NULL 1", "who BLOB 1 NULL 2", "device INTEGER 1 NULL 3",
      "kind INTEGER 1 NULL 0", "expected INTEGER 1 0 0"}},
    {"groups", {"tag BLOB 0 NULL 1", "data BLOB 1 NULL 0"}},
    {"trust", {"tag BLOB 0 NULL 1", "data BLOB 1 NULL 0"}},
    {"gv2", {"tag BLOB 0 NULL 1", "data BLOB 1 NULL 0"}},
    {"held", {"seq INTEGER 0 NULL 1", "data BLOB 1 NULL 0"}},
    {"expiry_holds", {"id TEXT 0 NULL 1", "phase INTEGER 1 NULL 0", "until INTEGER 1 NULL 0"}},
    {"blob_deletes",
     {"blob_id TEXT 0 NULL 1", "message_id TEXT 1 NULL 0", "expires_in INTEGER 1 0 0",
      "due_at INTEGER 1 0 0", "created_at INTEGER 1 NULL 0", "attempts INTEGER 1 0 0"}},
    {"net_paths", {"tag BLOB 0 NULL 1", "data BLOB 1 NULL 0", "updated_at INTEGER 1 NULL 0"}},
    {"unsupported", {"id TEXT 0 NULL 1"}},
};

const std::map<std::string, std::string> final_indexes = {
    {"messages_by_chat", "CREATE INDEX messages_by_chat ON messages (tag, sent_at)"},
    {"receipt_rows_by_match", "CREATE INDEX receipt_rows_by_match ON receipt_rows (match, n)"},
    {"messages_by_expiry",
     "CREATE INDEX messages_by_expiry ON messages (expire_at) WHERE expire_at IS NOT NULL"},
    {"messages_unstarted",
     "CREATE INDEX messages_unstarted ON messages (sent_at) WHERE expires_in > 0 AND expire_at IS "
     "NULL"},
    {"messages_by_quote",
     "CREATE INDEX messages_by_quote ON messages (quote_of) WHERE quote_of IS NOT NULL"},
    {"messages_in_subs",
     "CREATE INDEX messages_in_subs ON messages (tag, sub, sent_at) WHERE sub IS NOT NULL"},
    {"messages_notices",
     "CREATE INDEX messages_notices ON messages (tag, sent_at) WHERE notice = 1"},
    {"blob_deletes_by_message",
     "CREATE INDEX blob_deletes_by_message ON blob_deletes (message_id)"},
    {"net_paths_by_age", "CREATE INDEX net_paths_by_age ON net_paths (updated_at)"},
};

std::vector<std::string> columns_of(RawDb& db, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& r : db.rows("PRAGMA table_info(" + table + ")")) {
    out.push_back(r[1] + " " + r[2] + " " + r[3] + " " + r[4] + " " + r[5]);
  }
  return out;
}

void expect_final_schema(const std::filesystem::path& path) {
  RawDb db(path);
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(schema::current_version));
  for (const auto& [table, columns] : final_columns)
    EXPECT_EQ(columns_of(db, table), columns) << table;
  for (const auto& [name, sql] : final_indexes) {
    EXPECT_EQ(
        db.one("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = '" + name + "'"),
        sql);
  }
  EXPECT_EQ(
      db.one(
          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
      std::to_string(final_columns.size()));
  // Replaced by its partial form: every message wrote a page of it.
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'messages_by_sub'"), "0");
}

// The receipt ids as versions 19 and 20 kept them, and the trigger that drops them with their
// outbox row; a file set back to those versions needs them in that form.
const std::string receipt_ids_v20 =
    "CREATE TABLE receipt_ids (n INTEGER NOT NULL, id BLOB NOT NULL, part BLOB, UNIQUE (n, id));";
const std::string receipt_trigger =
    "CREATE TRIGGER receipt_rows_gone AFTER DELETE ON outbox BEGIN"
    " DELETE FROM receipt_rows WHERE n = old.n; DELETE FROM receipt_ids WHERE n = old.n; END;";

// The column of the step after version 22: a file set back before it has none.
const std::string meeting_mark_gone = "ALTER TABLE messages DROP COLUMN meeting;";

// A file at `version`, as an older build left it: the base schema (written out
// here as that build wrote it) and the steps up to that version.
void make_fixture(const std::filesystem::path& path, int version) {
  {
    RawDb db(path);
    db.exec(
        "CREATE TABLE meta (k TEXT PRIMARY KEY, v BLOB NOT NULL);"
        "CREATE TABLE users (tag BLOB PRIMARY KEY, data BLOB NOT NULL);"
        "CREATE TABLE contacts (tag BLOB PRIMARY KEY, phone BLOB, name BLOB);"
        "CREATE TABLE chats (tag BLOB PRIMARY KEY, peer BLOB NOT NULL, unread INTEGER NOT NULL "
        "DEFAULT 0);"
        "CREATE TABLE messages (id TEXT PRIMARY KEY, tag BLOB NOT NULL, outgoing INTEGER NOT NULL,"
        " sent_at INTEGER NOT NULL, status INTEGER NOT NULL, body BLOB NOT NULL);"
        "CREATE INDEX messages_by_chat ON messages (tag, sent_at);"
        "CREATE TABLE outbox (n INTEGER PRIMARY KEY AUTOINCREMENT, message_id TEXT, item BLOB NOT "
        "NULL,"
        " prepared BLOB, attempts INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO messages VALUES ('m-old', x'01', 0, 5, 1, x'00');");
    // A value sealed as that build sealed it, so the right key still opens the store.
    auto keys = Keys::derive_with(testing::bytes("pelkor/vault/v7"), testing::root_key(1));
    ASSERT_TRUE(keys);
    db.set_blob("INSERT INTO chats (tag, peer, unread) VALUES (x'01', ?, 3)",
                keys->seal("chats:peer", "alice"));
  }
  auto conn = sql::Connection::open(path.string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(schema::migrate_to(*conn, version));
}

TEST(StoreSchema, NewFileGetsBaseSchemaAllStepsAndCanary) {
  TempDir dir;
  const auto path = dir.file("new.db");
  { open_ok(path); }
  expect_final_schema(path);
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT count(*) FROM meta WHERE k = 'canary'"), "1");
  EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
}

TEST(StoreSchema, EveryOlderVersionMigratesAndKeepsRows) {
  for (int version = 0; version < schema::current_version; ++version) {
    SCOPED_TRACE("from version " + std::to_string(version));
    TempDir dir;
    const auto path = dir.file("old.db");
    make_fixture(path, version);
    {
      RawDb db(path);
      ASSERT_EQ(db.one("PRAGMA user_version"), std::to_string(version));
    }
    { open_ok(path, 1); }
    expect_final_schema(path);
    RawDb db(path);
    EXPECT_EQ(
        db.one(
            "SELECT sent_at || ',' || status || ',' || deleted || ',' || expires_in FROM messages"),
        "5,1,0,0");
    EXPECT_EQ(db.one("SELECT unread || ',' || read_at || ',' || muted FROM chats"), "3,0,0");
  }
}

TEST(StoreSchema, ReopeningAMigratedStoreRunsNothing) {
  TempDir dir;
  const auto path = dir.file("s.db");
  { open_ok(path); }
  std::string before;
  {
    RawDb db(path);
    before = db.one("SELECT group_concat(sql, ';') FROM sqlite_master");
    // A step that ran again would fail on its existing column.
  }
  { open_ok(path); }
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT group_concat(sql, ';') FROM sqlite_master"), before);
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(schema::current_version));
}

TEST(StoreSchema, NewerVersionOpensWithoutChange) {
  TempDir dir;
  const auto path = dir.file("newer.db");
  make_fixture(path, 0);
  {
    RawDb db(path);
    db.exec("DELETE FROM messages; DELETE FROM chats; PRAGMA user_version = " +
            std::to_string(schema::current_version + 1) + ";");
  }
  { open_ok(path); }
  RawDb db(path);
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(schema::current_version + 1));
  // No step ran: the base tables only (plus nothing new), and the canary row.
  EXPECT_EQ(columns_of(db, "chats").size(), 3u);
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'net_paths'"), "0");
  EXPECT_EQ(db.one("SELECT count(*) FROM meta"), "1");
}

// Timed messages kept from before the time elapsed here was measured go by their expire_at
// alone, as they did: each gets a hold that has already run, for the state it is in, and the
// hold goes with its message.
TEST(StoreSchema, TimedMessagesKeptFromBeforeGetHoldsThatHaveRun) {
  TempDir dir;
  const auto path = dir.file("timed.db");
  make_fixture(path, 21);
  {
    RawDb db(path);
    db.exec(
        "INSERT INTO messages (id, tag, outgoing, sent_at, status, body, expires_in, expire_at,"
        " view_once) VALUES ('read', x'01', 0, 6, 1, x'00', 30, 9000, 0),"
        " ('unread', x'01', 0, 7, 1, x'00', 30, NULL, 0),"
        " ('unopened', x'01', 0, 8, 1, x'00', 0, 9000, 1)");
  }
  { open_ok(path, 1); }
  RawDb db(path);
  EXPECT_EQ(db.rows("SELECT id, phase, until FROM expiry_holds ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"read", "1", "0"}, {"unopened", "3", "0"}, {"unread", "0", "0"}}));
  db.exec("DELETE FROM messages WHERE id = 'read'");
  EXPECT_EQ(db.one("SELECT count(*) FROM expiry_holds WHERE id = 'read'"), "0");
}

// Messages stored under the full sub-chat index, as version 19 kept them: after the step
// that makes it partial, the main chat and each thread still page the same messages.
TEST(StoreSchema, MessagesOfFullSubIndexPageTheSameAfterItTurnsPartial) {
  TempDir dir;
  const auto path = dir.file("subs.db");
  std::optional<Tag> thread;
  {
    Store store = open_ok(path);
    StoredMessage reply = testing::message("reply", "g:1", 2);
    reply.thread_root = "main1";
    for (const auto& m :
         {testing::message("main1", "g:1", 1), reply, testing::message("main2", "g:1", 3)})
      ASSERT_TRUE(store::messages(store).insert(m));
    thread = store.keys().sub_tag("g:1", Sub{Sub::Kind::thread, "main1"});
    ASSERT_TRUE(thread);
  }
  {
    RawDb db(path);
    db.exec("DROP TRIGGER receipt_rows_gone; DROP TABLE receipt_ids;" + receipt_ids_v20 +
            receipt_trigger + meeting_mark_gone +
            "DROP INDEX messages_in_subs;"
            " CREATE INDEX messages_by_sub ON messages (tag, sub, sent_at);"
            " PRAGMA user_version = 19;");
  }
  Store store = open_ok(path);
  expect_final_schema(path);
  auto page = [&](const SubFilter& f) {
    std::vector<std::string> out;
    const auto rows = store::messages(store).page("g:1", f, std::nullopt, 10);
    for (const auto& m : *rows) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(page(SubFilter::main_only()), (std::vector<std::string>{"main2", "main1"}));
  EXPECT_EQ(page(SubFilter::sub(*thread)), (std::vector<std::string>{"reply"}));
}

// Filed receipt rows as version 20 kept them: ids in a rowid table with a unique index, the
// row's count grown with each joined id. After the step that keys the ids by row, each row
// reads the same content, in join order, takes more ids up to the same limit, and goes with
// its outbox row.
TEST(StoreSchema, FiledReceiptRowsReadAndJoinTheSameAfterTheirIdsAreKeyed) {
  using testing::bytes;
  using testing::bytes_copy;
  using testing::text_of;
  TempDir dir;
  const auto path = dir.file("receipts.db");
  const auto join = [](Store& store, const KeyedHash& match, std::string id, std::size_t max) {
    Store::ReceiptJoin j{id, bytes_copy("+" + id)};
    return store::outbox(store).join_filed_receipt(match, std::span(&j, 1), max);
  };
  std::int64_t first = 0;
  Bytes before_first, before_second;
  {
    Store store = open_ok(path);
    const KeyedHash a = store::outbox(store).receipt_match(bytes("a")),
                    b = store::outbox(store).receipt_match(bytes("b"));
    OutboxItem item;
    item.peer_user_id = "@p";
    item.content = bytes_copy("sealed");
    // The sealed content may repeat an id.
    ASSERT_TRUE(store::outbox(store).insert_filed_receipt(
        item, a, std::vector<std::string>{"s1", "s2", "s1"}));
    first = store.connection().last_insert_rowid();
    ASSERT_TRUE(store::outbox(store).insert_filed_receipt(item, b, std::vector<std::string>{"s1"}));
    // Joined out of id order and interleaved between the rows.
    const std::pair<const KeyedHash*, const char*> joins[] = {
        {&a, "z"}, {&b, "q"}, {&a, "c"}, {&b, "c"}, {&a, "m"}};
    for (const auto& [m, id] : joins) ASSERT_TRUE(*join(store, *m, id, 100));
    before_first = (*store::outbox(store).item(first))->content;
    before_second = (*store::outbox(store).item(first + 1))->content;
    EXPECT_EQ(text_of(before_first), "sealed+z+c+m");
  }
  {
    RawDb db(path);
    db.exec("DROP TRIGGER receipt_rows_gone; ALTER TABLE receipt_ids RENAME TO keyed;" +
            receipt_ids_v20 +
            "INSERT INTO receipt_ids (n, id, part) SELECT n, id, part FROM keyed"
            " ORDER BY part IS NOT NULL, at;"
            " UPDATE receipt_rows SET ids = ids + (SELECT count(*) FROM keyed k"
            " WHERE k.n = receipt_rows.n);"
            " DROP TABLE keyed;" +
            receipt_trigger + meeting_mark_gone + "PRAGMA user_version = 20;");
    ASSERT_EQ(db.one("SELECT group_concat(ids) FROM (SELECT ids FROM receipt_rows ORDER BY n)"),
              "6,3");
  }
  Store store = open_ok(path);
  expect_final_schema(path);
  EXPECT_EQ((*store::outbox(store).item(first))->content, before_first);
  EXPECT_EQ((*store::outbox(store).item(first + 1))->content, before_second);
  // Six ids held: a seventh fits under seven, two more do not, a held one adds nothing.
  const KeyedHash a = store::outbox(store).receipt_match(bytes("a"));
  Store::ReceiptJoin two[] = {{"x", bytes_copy("+x")}, {"y", bytes_copy("+y")}};
  EXPECT_FALSE(*store::outbox(store).join_filed_receipt(a, two, 7));
  EXPECT_TRUE(*join(store, a, "m", 6));
  EXPECT_TRUE(*join(store, a, "b", 7));
  EXPECT_FALSE(*join(store, a, "y", 7));
  EXPECT_EQ(text_of((*store::outbox(store).item(first))->content), "sealed+z+c+m+b");
  ASSERT_TRUE(store::outbox(store).remove(first));
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT count(*) FROM receipt_ids WHERE n = " + std::to_string(first)), "0");
  EXPECT_EQ(db.one("SELECT count(*) FROM receipt_rows"), "1");
}

TEST(StoreSchema, FailingStepRollsBackAndResumesAtThatStep) {
  TempDir dir;
  const auto path = dir.file("broken.db");
  make_fixture(path, 7);
  {
    RawDb db(path);
    // Changed by hand: step 8's first column exists already.
    db.exec("ALTER TABLE messages ADD COLUMN expires_in INTEGER NOT NULL DEFAULT 0");
  }
  auto opened = Store::open(path, testing::root_key(1));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreErrorKind::database);
  EXPECT_EQ(opened.error().message(), "database: duplicate column name: expires_in");
  {
    RawDb db(path);
    EXPECT_EQ(db.one("PRAGMA user_version"), "7");
    // Nothing of step 8 stayed, the earlier steps did.
    EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'messages_by_expiry'"), "0");
    EXPECT_EQ(db.one("SELECT count(*) FROM pragma_table_info('chats') WHERE name = 'secure'"), "0");
    EXPECT_EQ(
        db.one("SELECT count(*) FROM pragma_table_info('contacts') WHERE name = 'profile_extra'"),
        "1");
    EXPECT_EQ(db.one("SELECT count(*) FROM meta"), "0");
    db.exec("ALTER TABLE messages DROP COLUMN expires_in");
  }
  { open_ok(path, 1); }
  expect_final_schema(path);
}

}  // namespace
}  // namespace orlind::store
