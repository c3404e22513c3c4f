// GroupTable: the groups' records and the group store's named values.

#include <algorithm>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

std::string gv2_name(std::string_view key) {
  return std::string(labels::store_gv2_prefix) + std::string(key);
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

std::expected<void, StoreError> GroupTable::set_record(std::string_view group_id,
                                                       std::span<const std::uint8_t> record) {
  return put_single(c_.db, "INSERT OR REPLACE INTO groups (tag, data) VALUES (?1, ?2)",
                    c_.keys.tag(group_id),
                    c_.keys.seal(std::string(labels::ad_groups) + std::string(group_id), record));
}

std::expected<std::optional<Bytes>, StoreError> GroupTable::record(std::string_view group_id) {
  return read_sealed_by_tag(c_.db, c_.keys, "SELECT data FROM groups WHERE tag = ?1",
                            c_.keys.tag(group_id),
                            std::string(labels::ad_groups) + std::string(group_id), "group");
}

std::expected<void, StoreError> GroupTable::put(std::string_view key,
                                                std::span<const std::uint8_t> value) {
  const std::string name = gv2_name(key);
  return put_single(c_.db, "INSERT OR REPLACE INTO gv2 (tag, data) VALUES (?1, ?2)",
                    c_.keys.tag(name), c_.keys.seal(name, value));
}

std::expected<std::optional<Bytes>, StoreError> GroupTable::get(std::string_view key) {
  const std::string name = gv2_name(key);
  return read_sealed_by_tag(c_.db, c_.keys, "SELECT data FROM gv2 WHERE tag = ?1",
                            c_.keys.tag(name), name, "gv2");
}

std::expected<void, StoreError> GroupTable::remove(std::string_view key) {
  auto stmt = c_.db.prepare("DELETE FROM gv2 WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(gv2_name(key)));
  return stmt->run();
}

}  // namespace orlind::store
