// Group records, the group store, held inbound items and blob deletes.

#include <algorithm>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

std::string gv2_name(std::string_view key) {
  return std::string(labels::store_gv2_prefix) + std::string(key);
}

std::string held_ad(std::int64_t seq) {
  return std::string(labels::ad_held) + std::to_string(seq);
}

std::expected<void, StoreError> put_single(sql::Connection& db, const char* sql, const Tag& tag,
                                           const Bytes& sealed) {
  auto stmt = db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag).bind_blob(2, sealed);
  return stmt->run();
}

}  // namespace

std::optional<HeldItem> split_held(std::int64_t seq, std::span<const std::uint8_t> plain) {
  if (plain.size() < 4) return std::nullopt;
  const std::uint64_t n = (std::uint64_t{plain[0]} << 24) | (std::uint64_t{plain[1]} << 16) |
                          (std::uint64_t{plain[2]} << 8) | std::uint64_t{plain[3]};
  if (plain.size() - 4 < n) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(plain.data() + 4), static_cast<std::size_t>(n));
  if (!util::is_valid_utf8(text)) return std::nullopt;
  const auto rest = plain.subspan(4 + static_cast<std::size_t>(n));
  return HeldItem{seq, std::move(text), Bytes(rest.begin(), rest.end())};
}

Bytes join_held(std::string_view text, std::span<const std::uint8_t> data) {
  const auto n = static_cast<std::uint32_t>(text.size());
  Bytes out;
  out.reserve(4 + text.size() + data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::expected<void, StoreError> Store::set_group(std::string_view group_id,
                                                 std::span<const std::uint8_t> record) {
  return put_single(db_, "INSERT OR REPLACE INTO groups (tag, data) VALUES (?1, ?2)",
                    keys_.tag(group_id),
                    keys_.seal(std::string(labels::ad_groups) + std::string(group_id), record));
}

std::expected<std::optional<Bytes>, StoreError> Store::group(std::string_view group_id) {
  return read_sealed_by_tag(db_, keys_, "SELECT data FROM groups WHERE tag = ?1",
                            keys_.tag(group_id),
                            std::string(labels::ad_groups) + std::string(group_id), "group");
}

std::expected<void, StoreError> Store::set_gv2(std::string_view key,
                                               std::span<const std::uint8_t> value) {
  const std::string name = gv2_name(key);
  return put_single(db_, "INSERT OR REPLACE INTO gv2 (tag, data) VALUES (?1, ?2)", keys_.tag(name),
                    keys_.seal(name, value));
}

std::expected<std::optional<Bytes>, StoreError> Store::gv2(std::string_view key) {
  const std::string name = gv2_name(key);
  return read_sealed_by_tag(db_, keys_, "SELECT data FROM gv2 WHERE tag = ?1", keys_.tag(name),
                            name, "gv2");
}

std::expected<void, StoreError> Store::delete_gv2(std::string_view key) {
  auto stmt = db_.prepare("DELETE FROM gv2 WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(gv2_name(key)));
  return stmt->run();
}

std::expected<HeldRows, StoreError> Store::held() {
  auto stmt = db_.prepare("SELECT seq, data FROM held ORDER BY seq");
  ORLIND_TRY(stmt);
  HeldRows out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto seq = stmt->int64(0);
    ORLIND_TRY(seq);
    auto data = stmt->blob(1);
    ORLIND_TRY(data);
    auto plain = keys_.open(held_ad(*seq), *data, "held");
    std::optional<HeldItem> item;
    if (plain) item = split_held(*seq, *plain);
    if (item)
      out.items.push_back(std::move(*item));
    else
      out.unopenable.push_back(*seq);
  }
  return out;
}

std::expected<void, StoreError> Store::put_held(std::int64_t seq, std::string_view text,
                                                std::span<const std::uint8_t> data) {
  auto stmt = db_.cached("INSERT OR REPLACE INTO held (seq, data) VALUES (?1, ?2)");
  ORLIND_TRY(stmt);
  stmt->bind(1, seq).bind_blob(2, keys_.seal(held_ad(seq), join_held(text, data)));
  return stmt->run();
}

std::expected<void, StoreError> Store::delete_held(std::int64_t seq) {
  auto stmt = db_.cached("DELETE FROM held WHERE seq = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, seq);
  return stmt->run();
}

std::expected<void, StoreError> Store::queue_blob_delete(std::string_view blob_id,
                                                         std::string_view message_id,
                                                         std::uint32_t expires_in,
                                                         std::int64_t due_at,
                                                         std::int64_t created_at) {
  auto stmt = db_.prepare(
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

std::expected<int, StoreError> Store::blob_deletes_due(std::string_view message_id,
                                                       std::int64_t due_at, bool overwrite) {
  auto stmt = db_.prepare(overwrite ? "UPDATE blob_deletes SET due_at = ?2 WHERE message_id = ?1"
                                    : "UPDATE blob_deletes SET due_at = MAX(due_at, ?2) WHERE "
                                      "message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind(2, due_at);
  ORLIND_TRY(stmt->run());
  return stmt->changes();
}

std::expected<std::vector<DueBlobDelete>, StoreError> Store::due_blob_deletes(std::int64_t now,
                                                                              std::int64_t limit) {
  auto stmt = db_.cached(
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
