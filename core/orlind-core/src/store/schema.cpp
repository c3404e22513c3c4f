#include "store/schema.h"

#include <array>
#include <cstdint>
#include <string>

#include "util/expected.h"

namespace orlind::store::schema {

namespace {

constexpr std::string_view base_sql =
    "CREATE TABLE IF NOT EXISTS meta (k TEXT PRIMARY KEY, v BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS users (tag BLOB PRIMARY KEY, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS contacts (tag BLOB PRIMARY KEY, phone BLOB, name BLOB);"
    "CREATE TABLE IF NOT EXISTS chats (tag BLOB PRIMARY KEY, peer BLOB NOT NULL, "
    "unread INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, tag BLOB NOT NULL, "
    "outgoing INTEGER NOT NULL, sent_at INTEGER NOT NULL, status INTEGER NOT NULL, body BLOB NOT "
    "NULL);"
    "CREATE INDEX IF NOT EXISTS messages_by_chat ON messages (tag, sent_at);"
    "CREATE TABLE IF NOT EXISTS outbox (n INTEGER PRIMARY KEY AUTOINCREMENT, message_id TEXT, "
    "item BLOB NOT NULL, prepared BLOB, attempts INTEGER NOT NULL DEFAULT 0);";

// Never edit a step once released: databases in the field carry its result.
constexpr std::array<std::string_view, current_version> step_sql = {
    // -> 1
    "ALTER TABLE chats ADD COLUMN read_at INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN read_id TEXT;"
    " ALTER TABLE contacts ADD COLUMN peer BLOB;",
    // -> 2
    "ALTER TABLE contacts ADD COLUMN profile_name BLOB;",
    // -> 3
    "ALTER TABLE contacts ADD COLUMN ab_name BLOB;"
    " ALTER TABLE contacts ADD COLUMN avatar BLOB;"
    " ALTER TABLE contacts ADD COLUMN profile_at INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN muted INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE messages ADD COLUMN edited_at INTEGER;"
    " ALTER TABLE messages ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;"
    " CREATE TABLE reactions (message_id TEXT NOT NULL, who BLOB NOT NULL, emoji BLOB NOT NULL,"
    " at INTEGER NOT NULL, PRIMARY KEY (message_id, who));",
    // -> 4
    "CREATE TABLE transfers (n INTEGER PRIMARY KEY AUTOINCREMENT, message_id TEXT NOT NULL,"
    " quality INTEGER NOT NULL, upload INTEGER NOT NULL, class INTEGER NOT NULL,"
    " wifi_only INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL DEFAULT 0, job BLOB NOT NULL,"
    " UNIQUE (message_id, quality, upload));"
    " ALTER TABLE contacts ADD COLUMN link_speed INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE contacts ADD COLUMN bot_seen INTEGER NOT NULL DEFAULT 0;",
    // -> 5
    "CREATE TABLE groups (tag BLOB PRIMARY KEY, data BLOB NOT NULL);"
    " CREATE TABLE receipts (message_id TEXT NOT NULL, who BLOB NOT NULL, device INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, expected INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (message_id, who, "
    "device));",
    // -> 6
    "ALTER TABLE messages ADD COLUMN call_outcome INTEGER;",
    // -> 7
    "ALTER TABLE contacts ADD COLUMN profile_extra BLOB;",
    // -> 8
    "ALTER TABLE messages ADD COLUMN expires_in INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE messages ADD COLUMN expire_at INTEGER;"
    " ALTER TABLE messages ADD COLUMN view_once INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE messages ADD COLUMN quote_of TEXT;"
    " ALTER TABLE messages ADD COLUMN notice INTEGER NOT NULL DEFAULT 0;"
    " CREATE INDEX messages_by_expiry ON messages (expire_at) WHERE expire_at IS NOT NULL;"
    " CREATE INDEX messages_unstarted ON messages (sent_at) WHERE expires_in > 0 AND expire_at IS "
    "NULL;"
    " CREATE INDEX messages_by_quote ON messages (quote_of) WHERE quote_of IS NOT NULL;"
    " ALTER TABLE chats ADD COLUMN expires_in INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN expires_version INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN expires_mine INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE chats ADD COLUMN secure INTEGER NOT NULL DEFAULT 0;"
    " CREATE TABLE blob_deletes (blob_id TEXT PRIMARY KEY, message_id TEXT NOT NULL,"
    " expires_in INTEGER NOT NULL DEFAULT 0, due_at INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0);"
    " CREATE INDEX blob_deletes_by_message ON blob_deletes (message_id);",
    // -> 9
    "CREATE TABLE net_paths (tag BLOB PRIMARY KEY, data BLOB NOT NULL, updated_at INTEGER NOT "
    "NULL);"
    " CREATE INDEX net_paths_by_age ON net_paths (updated_at);",
    // -> 10
    "ALTER TABLE chats ADD COLUMN pin BLOB;",
    // -> 11
    "CREATE TABLE trust (tag BLOB PRIMARY KEY, data BLOB NOT NULL);",
    // -> 12
    "CREATE TABLE held (seq INTEGER PRIMARY KEY, data BLOB NOT NULL);",
    // -> 13
    "ALTER TABLE outbox ADD COLUMN low INTEGER NOT NULL DEFAULT 0;"
    " ALTER TABLE outbox ADD COLUMN since INTEGER;"
    " CREATE TABLE unsupported (id TEXT PRIMARY KEY);",
    // -> 14
    "CREATE TABLE gv2 (tag BLOB PRIMARY KEY, data BLOB NOT NULL);",
    // -> 15
    "ALTER TABLE messages ADD COLUMN sub BLOB;"
    " CREATE INDEX messages_by_sub ON messages (tag, sub, sent_at);",
    // -> 16
    "ALTER TABLE contacts ADD COLUMN my_avatar BLOB;",
    // -> 17: a burst of messages received at one time looks for a notice in its window once
    // per message; notices are few, so the search reads only them.
    "CREATE INDEX messages_notices ON messages (tag, sent_at) WHERE notice = 1;",
    // -> 18: outbox items are written with their content as base64 text, so a receipt row
    // that is rewritten as each id joins stays a third of its size. Sealed rows cannot be
    // rewritten here: rows of earlier versions keep their byte arrays, which still read.
    "/* outbox content as base64 */",
    // -> 19: receipt rows filed by a keyed hash of their recipient, chat and kind, and the
    // ids that join a row kept beside it instead of rewriting the sealed row per message.
    // `ids` counts the row's ids; an id row with a NULL part is one in the sealed content,
    // one with a part is a joined id whose encoded content follows the row's on read.
    // Rows of earlier versions are not filed and are joined as before.
    "CREATE TABLE receipt_rows (n INTEGER PRIMARY KEY, match BLOB NOT NULL, ids INTEGER NOT "
    "NULL);"
    " CREATE INDEX receipt_rows_by_match ON receipt_rows (match, n);"
    " CREATE TABLE receipt_ids (n INTEGER NOT NULL, id BLOB NOT NULL, part BLOB, UNIQUE (n, id));"
    " CREATE TRIGGER receipt_rows_gone AFTER DELETE ON outbox BEGIN"
    " DELETE FROM receipt_rows WHERE n = old.n; DELETE FROM receipt_ids WHERE n = old.n; END;",
    // -> 20: only messages of a thread or topic are indexed by their sub-chat. Most messages
    // have none, and every received one wrote a page of the full index besides its chat's;
    // a page of the main chat reads messages_by_chat and skips the few that have a sub.
    "DROP INDEX IF EXISTS messages_by_sub;"
    " CREATE INDEX IF NOT EXISTS messages_in_subs ON messages (tag, sub, sent_at)"
    " WHERE sub IS NOT NULL;",
    // -> 21: a receipt row's ids are one b-tree keyed by row and id, and the row itself is
    // no longer rewritten as ids join: every received message wrote the id's row, its unique
    // index and the row's count. A row now holds `ids` plus its id rows in all, so `ids`
    // keeps only the ids its sealed content repeats (those have no row of their own) and
    // never changes after the row is written. `at` is a joined id's place in the content, in
    // the order the ids joined. The trigger goes first so that nothing refers to the old
    // table while it is replaced.
    "DROP TRIGGER receipt_rows_gone;"
    " CREATE TABLE receipt_ids_keyed (n INTEGER NOT NULL, id BLOB NOT NULL, part BLOB,"
    " at INTEGER NOT NULL, PRIMARY KEY (n, id)) WITHOUT ROWID;"
    " INSERT INTO receipt_ids_keyed (n, id, part, at) SELECT n, id, part, CASE WHEN part IS"
    " NULL THEN 0 ELSE row_number() OVER (PARTITION BY n, part IS NULL ORDER BY rowid) END"
    " FROM receipt_ids;"
    " UPDATE receipt_rows SET ids = ids - (SELECT count(*) FROM receipt_ids i"
    " WHERE i.n = receipt_rows.n);"
    " DROP TABLE receipt_ids;"
    " ALTER TABLE receipt_ids_keyed RENAME TO receipt_ids;"
    " CREATE TRIGGER receipt_rows_gone AFTER DELETE ON outbox BEGIN"
    " DELETE FROM receipt_rows WHERE n = old.n; DELETE FROM receipt_ids WHERE n = old.n; END;",
    // -> 22: the time elapsed on this computer by which a timed message's timer has run here,
    // whatever the clocks say; `phase` is the timer's state it was set for, so that a new
    // state (started, opened, wiped) gets its own. The messages already kept get a hold of 0
    // and go by their expire_at alone, as before.
    "CREATE TABLE IF NOT EXISTS expiry_holds (id TEXT PRIMARY KEY, phase INTEGER NOT NULL,"
    " until INTEGER NOT NULL);"
    " INSERT OR IGNORE INTO expiry_holds (id, phase, until) SELECT id,"
    " view_once * 2 + (expire_at IS NOT NULL), 0 FROM messages"
    " WHERE expire_at IS NOT NULL OR expires_in > 0;"
    " CREATE TRIGGER IF NOT EXISTS expiry_holds_gone AFTER DELETE ON messages BEGIN"
    " DELETE FROM expiry_holds WHERE id = old.id; END;",
    // -> 23: whether a row's body holds a meeting card, so that the conference cards of the
    // chats are found without opening every body. NULL: stored before it was kept; such a row
    // is opened to see.
    "ALTER TABLE messages ADD COLUMN meeting INTEGER;",
};

}  // namespace

std::string_view base() {
  return base_sql;
}

std::span<const std::string_view> steps() {
  return step_sql;
}

std::expected<int, StoreError> user_version(sql::Connection& db) {
  auto stmt = db.prepare("PRAGMA user_version");
  ORLIND_TRY(stmt);
  auto row = stmt->step();
  ORLIND_TRY(row);
  if (!*row) return std::unexpected(StoreError::database("Query returned no rows"));
  auto v = stmt->int64(0);
  ORLIND_TRY(v);
  if (*v < 0) return std::unexpected(StoreError::database("user_version is negative"));
  if (*v > INT32_MAX) return static_cast<int>(INT32_MAX);
  return static_cast<int>(*v);
}

std::expected<void, StoreError> migrate_to(sql::Connection& db, int target) {
  auto version = user_version(db);
  ORLIND_TRY(version);
  for (int i = *version; i < target && i < current_version; ++i) {
    const std::string batch = "BEGIN; " + std::string(step_sql[static_cast<std::size_t>(i)]) +
                              " PRAGMA user_version = " + std::to_string(i + 1) + "; COMMIT;";
    if (auto done = db.exec(batch); !done) {
      (void)db.exec("ROLLBACK");
      return std::unexpected(done.error());
    }
  }
  return {};
}

}  // namespace orlind::store::schema
