/*
 * Gives the store tests a real store file in a temporary folder, and a second, plain SQLite
 * connection to look beneath it. A test writes through Store, reads or damages the raw columns
 * through RawDb, then reads through Store again to see what it makes of them. Stores opened with
 * the same fill byte share a root key, so a test can also reopen its file as after a restart.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/tables.h"
#include "test_support/bytes.h"
#include "test_support/temp_dir.h"

namespace orlind::store::testing {

inline std::vector<std::uint8_t> root_key(std::uint8_t fill, std::size_t size = 32) {
  return std::vector<std::uint8_t>(size, fill);
}

// Borrows the text, which must outlive the span.
inline std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes bytes_copy(std::string_view text) { return test_support::bytes_of(text); }

using test_support::text_of;

using test_support::TempDir;

// A plain SQLite connection to a store file, for fixtures and inspection.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is SQLite's allocation, so it is copied before it is freed and only then
      // thrown.
      std::string message = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(message + " in: " + sql);
    }
  }
  // Every row of a query, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* t = sqlite3_column_text(stmt, i);
        // SQLite turns numbers into text here, so a COUNT(*) of zero reads as "0". The pointer
        // lasts only until the next step, hence the copy.
        row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  // No row gives an empty string, while a NULL gives the text "NULL".
  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }
  std::vector<std::uint8_t> blob(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    std::vector<std::uint8_t> out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
      out.assign(p, p + sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  void set_blob(const std::string& sql, const std::vector<std::uint8_t>& value) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_blob(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    // The result is held until the statement is finalized, so a failed write releases it too.
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

inline Store open_ok(const std::filesystem::path& path, std::uint8_t fill = 7) {
  auto key = root_key(fill);
  auto store = Store::open(path, key);
  if (!store) throw std::runtime_error(store.error().message());
  return std::move(*store);
}

// Every outbox row, in order.
inline std::vector<OutboxEntry> outbox_rows(Store& db) {
  std::vector<OutboxEntry> out;
  std::int64_t cursor = 0;
  while (true) {
    auto r = store::outbox(db).query(OutboxWalk::next_any, cursor);
    EXPECT_TRUE(r);
    if (!r || !*r) break;
    // The next query continues from the number of the row just taken; an empty result ends the
    // walk.
    cursor = (*r)->n;
    out.push_back(std::move(**r));
  }
  return out;
}

// A received text message of `peer`'s chat.
inline StoredMessage message(std::string id, std::string peer, std::int64_t sent_at,
                             bool outgoing = false) {
  StoredMessage m;
  m.id = std::move(id);
  m.peer = std::move(peer);
  m.sent_at = sent_at;
  m.outgoing = outgoing;
  // Built from m.id because the id argument has been moved from by now.
  m.text = "text of " + m.id;
  return m;
}

// A fresh store in its own folder; `path` for inspecting the file.
class StoreFixture : public ::testing::Test {
 protected:
  // Declaration order matters: path needs dir and store needs path. Destruction runs backwards, so
  // the store is closed before dir goes.
  TempDir dir;
  std::filesystem::path path = dir.file("s.db");
  Store store = open_ok(path);

  void insert(const StoredMessage& m) {
    auto inserted = store::messages(store).insert(m);
    ASSERT_TRUE(inserted) << inserted.error().message();
    ASSERT_TRUE(*inserted);
  }
};

}  // namespace orlind::store::testing
