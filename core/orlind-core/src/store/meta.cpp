// The store's meta records and network path memory.

#include "labels/labels.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

constexpr std::size_t net_paths_kept = 64;

std::string net_path_ad(const Tag& tag) {
  return std::string(labels::ad_net_paths) + util::to_hex(tag);
}

std::string key_ad(std::string_view key) {
  return std::string(labels::ad_meta) + std::string(key);
}

}  // namespace

std::expected<std::optional<Bytes>, StoreError> Store::raw_meta(std::string_view key) {
  auto stmt = c_.db.cached("SELECT v FROM meta WHERE k = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, key);
  auto row = stmt->step();
  ORLIND_TRY(row);
  if (!*row) return std::optional<Bytes>();
  auto v = stmt->blob(0);
  ORLIND_TRY(v);
  return std::optional<Bytes>(std::move(*v));
}

std::expected<std::optional<Bytes>, StoreError> Store::meta(std::string_view key) {
  auto raw = raw_meta(key);
  ORLIND_TRY(raw);
  if (!*raw) return std::optional<Bytes>();
  auto plain = c_.keys.open(key_ad(key), **raw, "meta");
  ORLIND_TRY(plain);
  return std::optional<Bytes>(std::move(*plain));
}

std::expected<std::optional<Bytes>, StoreError> Store::cached_meta(std::string_view key) {
  if (auto it = c_.cached_meta.find(key); it != c_.cached_meta.end()) return it->second;
  auto value = meta(key);
  if (!value) return value;
  c_.cached_meta.insert_or_assign(std::string(key), *value);
  return value;
}

std::expected<void, StoreError> Store::set_meta(std::string_view key,
                                                std::span<const std::uint8_t> value) {
  // Dropped before the write: a failed write may still have changed the row.
  if (auto it = c_.cached_meta.find(key); it != c_.cached_meta.end()) c_.cached_meta.erase(it);
  // Updated in place when present ("last_seq" changes with every envelope): a replace
  // would rewrite the key's index page as well.
  const Bytes sealed = c_.keys.seal(key_ad(key), value);
  auto update = c_.db.cached("UPDATE meta SET v = ?2 WHERE k = ?1");
  ORLIND_TRY(update);
  update->bind(1, key).bind_blob(2, sealed);
  if (auto done = update->run(); !done) return done;
  if (update->changes() > 0) return {};
  auto insert = c_.db.cached("INSERT INTO meta (k, v) VALUES (?1, ?2)");
  ORLIND_TRY(insert);
  insert->bind(1, key).bind_blob(2, sealed);
  return insert->run();
}

std::expected<void, StoreError> Store::delete_meta(std::string_view key) {
  if (auto it = c_.cached_meta.find(key); it != c_.cached_meta.end()) c_.cached_meta.erase(it);
  auto stmt = c_.db.cached("DELETE FROM meta WHERE k = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, key);
  return stmt->run();
}

std::expected<std::optional<NetPath>, StoreError> Store::net_path(std::string_view network) {
  const Tag tag = c_.keys.tag(std::string(labels::store_net_tag_prefix) + std::string(network));
  auto stmt = c_.db.prepare("SELECT data FROM net_paths WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag);
  auto row = stmt->step();
  ORLIND_TRY(row);
  if (!*row) return std::optional<NetPath>();
  auto sealed = stmt->blob(0);
  ORLIND_TRY(sealed);
  auto plain = c_.keys.open(net_path_ad(tag), *sealed, "net_path");
  ORLIND_TRY(plain);
  auto record = net_path_from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!record) return std::unexpected(StoreError::corrupt("net_path"));
  return std::optional<NetPath>(std::move(*record));
}

std::expected<void, StoreError> Store::set_net_path(const NetPath& record, std::int64_t now_ms) {
  const Tag tag = c_.keys.tag(std::string(labels::store_net_tag_prefix) + record.network);
  const Bytes sealed = c_.keys.seal(net_path_ad(tag), net_path_to_json(record));
  auto insert =
      c_.db.prepare("INSERT OR REPLACE INTO net_paths (tag, data, updated_at) VALUES (?1, ?2, ?3)");
  ORLIND_TRY(insert);
  insert->bind_blob(1, tag).bind_blob(2, sealed).bind(3, now_ms);
  if (auto done = insert->run(); !done) return done;
  auto prune = c_.db.prepare(
      "DELETE FROM net_paths WHERE tag NOT IN "
      "(SELECT tag FROM net_paths ORDER BY updated_at DESC, rowid DESC LIMIT ?1)");
  ORLIND_TRY(prune);
  prune->bind(1, static_cast<std::int64_t>(net_paths_kept));
  return prune->run();
}

}  // namespace orlind::store
