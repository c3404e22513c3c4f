// The statements of the expiry sweeper and of the blob-delete worker: which messages are
// due, when the next one is, and the rows of the blob deletion queue.

#include <string>

#include "store/store.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

// The single value of a one-row aggregate; absent for NULL.
std::expected<std::optional<std::int64_t>, StoreError> single(sql::Statement& stmt) {
  auto has = stmt.step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<std::int64_t>();
  auto v = stmt.opt_int64(0);
  ORLIND_TRY(v);
  std::optional<std::int64_t> out = *v;
  ORLIND_TRY(stmt.run());
  return out;
}

}  // namespace

std::expected<std::vector<std::string>, StoreError> Store::expired_message_ids(
    std::int64_t now, std::int64_t unstarted_before, std::int64_t limit,
    std::uint32_t short_timer_s) {
  auto stmt = db_.cached(
      "SELECT id FROM messages WHERE expire_at IS NOT NULL AND expire_at <= ?1\n"
      "             UNION SELECT id FROM messages WHERE expires_in > 0 AND expire_at IS NULL "
      "AND (outgoing = 0 OR expires_in <= ?4)\n"
      "               AND sent_at <= ?2\n"
      "             LIMIT ?3");
  ORLIND_TRY(stmt);
  stmt->bind(1, now).bind(2, unstarted_before).bind(3, limit).bind(4, std::int64_t{short_timer_s});
  std::vector<std::string> out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return out;
    auto id = stmt->text(0);
    ORLIND_TRY(id);
    out.push_back(std::move(*id));
  }
}

std::expected<NextExpiry, StoreError> Store::next_expiry(std::uint32_t short_timer_s) {
  NextExpiry out;
  {
    auto stmt = db_.cached("SELECT MIN(expire_at) FROM messages WHERE expire_at IS NOT NULL");
    ORLIND_TRY(stmt);
    auto v = single(*stmt);
    ORLIND_TRY(v);
    out.earliest_expire_at = *v;
  }
  auto stmt = db_.cached(
      "SELECT MIN(sent_at) FROM messages WHERE expires_in > 0 AND expire_at IS NULL AND "
      "(outgoing = 0 OR expires_in <= ?1)");
  ORLIND_TRY(stmt);
  stmt->bind(1, std::int64_t{short_timer_s});
  auto v = single(*stmt);
  ORLIND_TRY(v);
  out.earliest_unstarted_sent_at = *v;
  return out;
}

std::expected<void, StoreError> Store::checkpoint_log() {
  auto stmt = db_.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  ORLIND_TRY(stmt);
  ORLIND_TRY(stmt->step());
  return {};
}

std::expected<void, StoreError> Store::drop_waiting_blob_deletes(std::int64_t created_before) {
  auto stmt = db_.cached("DELETE FROM blob_deletes WHERE due_at = 0 AND created_at < ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, created_before);
  return stmt->run();
}

std::expected<void, StoreError> Store::remove_blob_delete(std::string_view blob_id) {
  auto stmt = db_.cached("DELETE FROM blob_deletes WHERE blob_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, blob_id);
  return stmt->run();
}

std::expected<void, StoreError> Store::retry_blob_delete(std::string_view blob_id,
                                                         std::int64_t due_at) {
  auto stmt =
      db_.cached("UPDATE blob_deletes SET due_at = ?2, attempts = attempts + 1 WHERE blob_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, blob_id).bind(2, due_at);
  return stmt->run();
}

std::expected<std::optional<std::int64_t>, StoreError> Store::next_blob_delete_due() {
  auto stmt = db_.cached("SELECT MIN(due_at) FROM blob_deletes WHERE due_at > 0");
  ORLIND_TRY(stmt);
  return single(*stmt);
}

std::expected<std::optional<std::int64_t>, StoreError> Store::blob_delete_timer(
    std::string_view message_id) {
  auto stmt = db_.cached("SELECT MAX(expires_in) FROM blob_deletes WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  return single(*stmt);
}

}  // namespace orlind::store
