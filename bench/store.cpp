// The encrypted store beside plain SQLite with the same schema and durability
// (WAL, synchronous FULL, secure_delete): inserting messages singly and in
// batches, reading a page of 50 from a chat of 100,000, and the chat list of
// 5,000 chats. The plain side writes and parses the same JSON bodies, so the
// ratio shows what sealing, opening and tags cost.

#include "store/store.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/body.h"
#include "store/schema.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace {

using orlind::store::Body;
using orlind::store::Store;
using orlind::store::StoredMessage;
using orlind::store::StoreError;
using orlind::store::SubFilter;

// Keep this a multiple of 5000: big_sealed fills the chat in whole steps of 5000 with no clamp on
// the last one, so 102000 would store 105000 messages there and 102000 on the plain side.
constexpr int big_chat = 100000;
constexpr int chat_count = 5000;

// Made on the first call, from inside the building of whichever database comes first. Statics are
// destroyed in reverse order of completion, so the static databases below close before their
// folder goes.
const std::filesystem::path& temp_folder() {
  static const orlind::test_support::TempDir folder("orlind-bench-store");
  return folder.path();
}

// Only id, peer and time vary, so both sides store the same body for the same message. Callers
// pass a rising counter as `at`, which makes the order by time the order of insertion.
StoredMessage sample(std::string id, std::string peer, std::int64_t at) {
  StoredMessage m;
  m.id = std::move(id);
  m.peer = std::move(peer);
  m.sent_at = at;
  m.sender = "sender-user-0001";
  m.text = "A message of ordinary length, about as long as most of them are, give or take.";
  return m;
}

// The library may call a benchmark function several times while it settles the iteration count,
// and each call numbers its messages from m0 again. Removing the old file first keeps those ids
// from meeting rows of the last call.
std::unique_ptr<Store> open_store(const std::string& name) {
  const std::vector<std::uint8_t> key(32, 7);
  const auto path = temp_folder() / name;
  std::filesystem::remove(path);
  auto store = Store::open(path, key);
  if (!store) std::abort();
  return std::make_unique<Store>(std::move(*store));
}

// A failed write ends the run, so that it can't pass for a fast one in the figures.
void must(const std::expected<void, StoreError>& done) {
  if (!done) std::abort();
}

// ---- plain SQLite, the same schema and durability ----

class Plain {
 public:
  explicit Plain(const std::string& name) {
    const auto path = temp_folder() / name;
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) std::abort();
    // Set before any table is made, so the schema and every later write run under these settings.
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA secure_delete = ON;");
    // The file is new, so the base schema and then each step run in order, with no check of which
    // steps it already has.
    exec(std::string(orlind::store::schema::base()));
    for (auto step : orlind::store::schema::steps()) exec(std::string(step));
    // The plain side has no sealed tag: the peer's own bytes go into the tag column. A message
    // that clashes with a stored one is skipped without an error, so a repeated id would time a
    // write that never happened.
    insert_ = prepare(
        "INSERT OR IGNORE INTO messages (id, tag, outgoing, sent_at, status, body, notice) "
        "VALUES (?1, ?2, 0, ?3, 0, ?4, 0)");
    chat_ = prepare("INSERT OR IGNORE INTO chats (tag, peer, unread) VALUES (?1, ?1, 0)");
    // With read_at 100, a message sent at 99 leaves the count alone, and one sent at 100 adds to
    // it unless its id is read_id.
    bump_ = prepare(
        "UPDATE chats SET unread = unread + 1 "
        "WHERE tag = ?1 AND ?2 >= read_at AND (read_id IS NULL OR read_id <> ?3)");
  }
  // The statements go first: sqlite3_close refuses with SQLITE_BUSY while one is still open.
  // Finalizing a null statement does nothing.
  ~Plain() {
    for (auto* s : {insert_, chat_, bump_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  // The caller owns the statement and must finalize it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
  }

  // Three statements per message, in this order because the unread update needs the chat's row to
  // exist. Outside a transaction each would commit by itself, so callers open one around it.
  // SQLITE_STATIC makes no copies: `m` and `body` must outlive the steps, and the next call binds
  // every parameter anew before stepping.
  void insert(const StoredMessage& m) {
    const std::string body = *Body::of(m).to_json();
    sqlite3_bind_text(insert_, 1, m.id.data(), static_cast<int>(m.id.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 2, m.peer.data(), static_cast<int>(m.peer.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert_, 3, m.sent_at);
    sqlite3_bind_blob(insert_, 4, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    step(insert_);
    sqlite3_bind_blob(chat_, 1, m.peer.data(), static_cast<int>(m.peer.size()), SQLITE_STATIC);
    step(chat_);
    sqlite3_bind_blob(bump_, 1, m.peer.data(), static_cast<int>(m.peer.size()), SQLITE_STATIC);
    sqlite3_bind_int64(bump_, 2, m.sent_at);
    sqlite3_bind_text(bump_, 3, m.id.data(), static_cast<int>(m.id.size()), SQLITE_STATIC);
    step(bump_);
  }

  // The newest 50 messages older than `before_at`, bodies parsed.
  std::size_t page(const std::string& peer, std::int64_t before_at) {
    // Prepared and finalized on each call, so the time of a page includes compiling its SQL.
    sqlite3_stmt* s = prepare(
        "SELECT id, outgoing, sent_at, status, body, edited_at, deleted, expires_in, expire_at, "
        "view_once FROM messages WHERE tag = ?1 AND (sent_at < ?2 OR (sent_at = ?2 AND id < ?3)) "
        "ORDER BY sent_at DESC, id DESC LIMIT 50");
    sqlite3_bind_blob(s, 1, peer.data(), static_cast<int>(peer.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, before_at);
    // "~" sorts after every "m..." id, so the message at exactly `before_at` is part of the page:
    // 50000 gives m50000 down to m49951.
    sqlite3_bind_text(s, 3, "~", 1, SQLITE_STATIC);
    std::size_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) n += parse(s, 4) ? 1 : 0;
    sqlite3_finalize(s);
    return n;
  }

  // The chat list's query, each preview parsed and each chat's contact row read.
  std::size_t chat_list() {
    // The subquery picks each chat's newest message, the higher id winning a tie. The inner join
    // leaves out a chat that has no messages.
    sqlite3_stmt* s = prepare(
        "SELECT c.peer, c.unread, c.muted, c.pinned, c.archived, c.expires_in, c.secure, "
        "m.id, m.outgoing, m.sent_at, m.status, m.body FROM chats c "
        "JOIN messages m ON m.id = (SELECT id FROM messages WHERE tag = c.tag ORDER BY sent_at "
        "DESC, id DESC LIMIT 1) ORDER BY m.sent_at DESC, m.id DESC");
    sqlite3_stmt* contact = prepare(
        "SELECT phone, name, ab_name, profile_name, avatar, profile_at, link_speed, bot_seen, "
        "my_avatar FROM contacts WHERE tag = ?1");
    std::size_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Column 11 is m.body, counted from 0. A body that does not parse is not counted, so the
      // caller's check of the total catches it.
      n += parse(s, 11) ? 1 : 0;
      // SQLITE_TRANSIENT has SQLite copy the key, whose memory belongs to the row of `s` and lasts
      // only until that statement moves on.
      sqlite3_bind_blob(contact, 1, sqlite3_column_blob(s, 0), sqlite3_column_bytes(s, 0),
                        SQLITE_TRANSIENT);
      while (sqlite3_step(contact) == SQLITE_ROW) {
      }
      // Without the reset, binding the next chat's key would fail, as a statement can't be bound
      // while it is being stepped.
      sqlite3_reset(contact);
    }
    sqlite3_finalize(contact);
    sqlite3_finalize(s);
    return n;
  }

 private:
  // For statements that return no rows: anything but SQLITE_DONE, a row included, ends the run.
  // The reset readies the statement for new bindings.
  static void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
  }
  // Reads the body in place, so it must finish before the statement is stepped again.
  static bool parse(sqlite3_stmt* s, int column) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, column));
    return Body::from_json(
               std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column))))
        .has_value();
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* chat_ = nullptr;
  sqlite3_stmt* bump_ = nullptr;
};

// ---- inserts ----

void insert_sealed(benchmark::State& state) {
  // Messages per transaction: at 1 each message pays for a whole commit, at 100 they share one.
  const int batch = static_cast<int>(state.range(0));
  auto store = open_store("insert-sealed.db");
  // Counts on across iterations so that no id repeats. The peer is n % 50, so message 120 goes to
  // peer20.
  std::int64_t n = 0;
  for (auto _ : state) {
    must(store->atomically([&](Store& s) -> std::expected<void, StoreError> {
      for (int i = 0; i < batch; ++i, ++n) {
        auto in = orlind::store::messages(s).insert(
            sample("m" + std::to_string(n), "peer" + std::to_string(n % 50), n));
        if (!in) return std::unexpected(in.error());
      }
      return {};
    }));
  }
  // Counts messages, not transactions, so the rates of both batch sizes compare: 10 iterations of
  // 100 are 1000 items.
  state.SetItemsProcessed(state.iterations() * batch);
}

void insert_plain(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  Plain db("insert-plain.db");
  std::int64_t n = 0;
  for (auto _ : state) {
    // Takes the write lock at once instead of at the first insert. The commit is inside the timed
    // loop too, since that is where the durability is paid for.
    db.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < batch; ++i, ++n)
      db.insert(sample("m" + std::to_string(n), "peer" + std::to_string(n % 50), n));
    db.exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(insert_sealed)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(insert_plain)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// ---- a page of 50 from a chat of 100,000 ----

Store& big_sealed() {
  // Filled once, on the first call, which page_sealed makes before its timed loop; later calls
  // reuse it. The fill takes 20 transactions of 5000 messages.
  static std::unique_ptr<Store> store = [] {
    auto s = open_store("big-sealed.db");
    for (int start = 0; start < big_chat; start += 5000) {
      must(s->atomically([&](Store& st) -> std::expected<void, StoreError> {
        for (int i = start; i < start + 5000; ++i) {
          if (auto in =
                  orlind::store::messages(st).insert(sample("m" + std::to_string(i), "big", i));
              !in)
            return std::unexpected(in.error());
        }
        return {};
      }));
    }
    return s;
  }();
  return *store;
}

Plain& big_plain() {
  static std::unique_ptr<Plain> db = [] {
    auto p = std::make_unique<Plain>("big-plain.db");
    p->exec("BEGIN");
    for (int i = 0; i < big_chat; ++i) p->insert(sample("m" + std::to_string(i), "big", i));
    p->exec("COMMIT");
    return p;
  }();
  return *db;
}

void page_sealed(benchmark::State& state) {
  Store& store = big_sealed();
  // The page starts from a message id here, m50000, so the read lands in the middle of the chat
  // and not at its newest end.
  const std::string middle = "m" + std::to_string(big_chat / 2);
  for (auto _ : state) {
    auto page = orlind::store::messages(store).page("big", SubFilter::any(), middle, 50);
    if (!page || page->size() != 50) std::abort();
    benchmark::DoNotOptimize(page);
  }
}

void page_plain(benchmark::State& state) {
  Plain& db = big_plain();
  for (auto _ : state) {
    // sample was given i as the time, so 50000 is also the time of m50000, the message page_sealed
    // starts from.
    if (db.page("big", big_chat / 2) != 50) std::abort();
  }
}

BENCHMARK(page_sealed)->Unit(benchmark::kMicrosecond);
BENCHMARK(page_plain)->Unit(benchmark::kMicrosecond);

// ---- the chat list of 5,000 chats ----

Store& many_sealed() {
  static std::unique_ptr<Store> store = [] {
    auto s = open_store("chats-sealed.db");
    must(s->atomically([&](Store& st) -> std::expected<void, StoreError> {
      for (int i = 0; i < chat_count; ++i) {
        const std::string peer = "peer" + std::to_string(i);
        if (auto in = orlind::store::messages(st).insert(sample("m" + std::to_string(i), peer, i));
            !in)
          return std::unexpected(in.error());
        // Every second chat gets a name, 2,500 of the 5,000, so the list meets chats with and
        // without one.
        if (i % 2 == 0) {
          if (auto named =
                  orlind::store::contacts(st).set_peer_name(peer, "Name " + std::to_string(i));
              !named)
            return std::unexpected(named.error());
        }
      }
      return {};
    }));
    return s;
  }();
  return *store;
}

Plain& many_plain() {
  static std::unique_ptr<Plain> db = [] {
    auto p = std::make_unique<Plain>("chats-plain.db");
    p->exec("BEGIN");
    for (int i = 0; i < chat_count; ++i) {
      const std::string peer = "peer" + std::to_string(i);
      p->insert(sample("m" + std::to_string(i), peer, i));
      if (i % 2 == 0)
        p->exec("INSERT INTO contacts (tag, name, peer) VALUES ('" + peer + "', 'Name " +
                std::to_string(i) + "', '" + peer + "')");
    }
    p->exec("COMMIT");
    return p;
  }();
  return *db;
}

void chat_list_sealed(benchmark::State& state) {
  Store& store = many_sealed();
  for (auto _ : state) {
    auto chats = orlind::store::chats(store).all();
    // Each chat holds one message, so a full list has exactly chat_count entries; a shorter one
    // would make the figure meaningless.
    if (!chats || chats->size() != chat_count) std::abort();
    benchmark::DoNotOptimize(chats);
  }
}

void chat_list_plain(benchmark::State& state) {
  Plain& db = many_plain();
  for (auto _ : state) {
    if (db.chat_list() != chat_count) std::abort();
  }
}

BENCHMARK(chat_list_sealed)->Unit(benchmark::kMillisecond);
BENCHMARK(chat_list_plain)->Unit(benchmark::kMillisecond);

}  // namespace

// The databases are large (a chat of 100,000 messages): the folder goes at exit.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown argument stops the run here, before any of the large databases is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
