// BlobDeleteTable: the queue of blobs to delete from the server, each waiting for its
// message's timer or due.

#include <string>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<void, StoreError> BlobDeleteTable::drop_waiting(std::int64_t created_before) {
  auto stmt = c_.db.cached("DELETE FROM blob_deletes WHERE due_at = 0 AND created_at < ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, created_before);
  return stmt->run();
}

std::expected<void, StoreError> BlobDeleteTable::remove(std::string_view blob_id) {
  auto stmt = c_.db.cached("DELETE FROM blob_deletes WHERE blob_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, blob_id);
  return stmt->run();
}

std::expected<void, StoreError> BlobDeleteTable::retry(std::string_view blob_id,
                                                       std::int64_t due_at) {
  auto stmt = c_.db.cached(
      "UPDATE blob_deletes SET due_at = ?2, attempts = attempts + 1 WHERE blob_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, blob_id).bind(2, due_at);
  return stmt->run();
}

std::expected<std::optional<std::int64_t>, StoreError> BlobDeleteTable::next_due() {
  auto stmt = c_.db.cached("SELECT MIN(due_at) FROM blob_deletes WHERE due_at > 0");
  ORLIND_TRY(stmt);
  return read_single_int(*stmt);
}

std::expected<std::optional<std::int64_t>, StoreError> BlobDeleteTable::timer(
    std::string_view message_id) {
  auto stmt = c_.db.cached("SELECT MAX(expires_in) FROM blob_deletes WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  return read_single_int(*stmt);
}

std::expected<void, StoreError> BlobDeleteTable::queue(std::string_view blob_id,
                                                       std::string_view message_id,
                                                       std::uint32_t expires_in,
                                                       std::int64_t due_at,
                                                       std::int64_t created_at) {
  auto stmt = c_.db.prepare(
      "INSERT INTO blob_deletes (blob_id, message_id, expires_in, due_at, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (blob_id) DO UPDATE SET due_at = MAX(due_at, excluded.due_at)");
  ORLIND_TRY(stmt);
  stmt->bind(1, blob_id)
      .bind(2, message_id)
      .bind(3, std::int64_t{expires_in})
      .bind(4, due_at)
      .bind(5, created_at);
  return stmt->run();
}

std::expected<int, StoreError> BlobDeleteTable::schedule(std::string_view message_id,
                                                         std::int64_t due_at, bool overwrite) {
  auto stmt = c_.db.prepare(overwrite ? "UPDATE blob_deletes SET due_at = ?2 WHERE message_id = ?1"
                                      : "UPDATE blob_deletes SET due_at = MAX(due_at, ?2) WHERE "
                                        "message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind(2, due_at);
  ORLIND_TRY(stmt->run());
  return stmt->changes();
}

std::expected<std::vector<DueBlobDelete>, StoreError> BlobDeleteTable::due(std::int64_t now,
                                                                           std::int64_t limit) {
  auto stmt = c_.db.cached(
      "SELECT blob_id, attempts FROM blob_deletes WHERE due_at > 0 AND due_at <= ?1 "
      "ORDER BY due_at LIMIT ?2");
  ORLIND_TRY(stmt);
  stmt->bind(1, now).bind(2, limit);
  std::vector<DueBlobDelete> out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return out;
    auto id = stmt->text(0);
    ORLIND_TRY(id);
    auto attempts = stmt->int64(1);
    ORLIND_TRY(attempts);
    out.push_back(
        {std::move(*id), static_cast<std::uint32_t>(std::clamp<std::int64_t>(*attempts, 0, 1000))});
  }
}

}  // namespace orlind::store
