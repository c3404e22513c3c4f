/*
 * Loads user records from the store into an in-memory map on first use and writes them back on
 * request. A lookup tries the map first; only a miss takes the store lock, decodes the row or
 * makes a new record, applies the key-renewal epoch and keeps the result. Changes made through the
 * returned pointer reach the store only when the caller saves them.
 */
#include "messenger/pipelines/devices/user_cache.h"

#include <algorithm>

#include "crypto/secret_bytes.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::devices {

std::expected<std::optional<UserRecord>, store::StoreError> read_user(store::Store& db,
                                                                      std::string_view user_id) {
  auto row = store::users(db).record(user_id);
  ORLIND_TRY(row);
  if (!*row) return std::optional<UserRecord>();
  auto& bytes = **row;
  // Decoding reads through a view of `bytes`, so the wipe has to follow it. The result is tested
  // only afterwards, so a record that fails to decode is wiped as well.
  auto record = UserRecord::from_bytes(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  crypto::wipe(bytes);
  if (!record) return std::unexpected(store::StoreError::corrupt("user record"));
  return std::optional<UserRecord>(std::move(*record));
}

std::expected<void, store::StoreError> write_user(store::Store& db, const UserRecord& record) {
  std::string json = record.to_json();
  auto done = store::users(db).set_record(
      record.user_id, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  // Wiped before returning, whether or not the write succeeded.
  crypto::wipe(json);
  return done;
}

std::expected<UserRecord*, store::StoreError> UserCache::user(Shared& shared,
                                                              const std::string& user_id,
                                                              std::string_view own_user_id) {
  if (auto it = users_.find(user_id); it != users_.end()) return &it->second;
  std::optional<UserRecord> loaded;
  {
    // The lock covers only the row read and is released before the record is prepared.
    auto db = shared.db();
    auto row = read_user(*db, user_id);
    ORLIND_TRY(row);
    loaded = std::move(*row);
  }
  UserRecord record = loaded ? std::move(*loaded) : UserRecord::fresh(user_id);
  record.apply_rekey_epoch(user_id == own_user_id);
  if (std::any_of(record.devices.begin(), record.devices.end(),
                  [](const DeviceRecord& d) { return d.unanswered > 0; })) {
    unanswered_.insert(user_id);
  }
  // A std::map keeps its nodes in place, so pointers handed out earlier survive this insertion.
  auto [it, inserted] = users_.emplace(user_id, std::move(record));
  return &it->second;
}

UserRecord* UserCache::cached(std::string_view user_id) {
  auto it = users_.find(user_id);
  return it == users_.end() ? nullptr : &it->second;
}

std::expected<void, store::StoreError> UserCache::save(store::Store& db,
                                                       std::string_view user_id) const {
  auto it = users_.find(user_id);
  if (it == users_.end()) return {};
  return write_user(db, it->second);
}

void UserCache::evict(std::string_view user_id) {
  if (auto it = users_.find(user_id); it != users_.end()) users_.erase(it);
}

void UserCache::clear() { users_.clear(); }

}  // namespace orlind::messenger::devices
