// UserTable: the users' records and their trust records, and the sealer for records sealed
// away from the store's lock.

#include <algorithm>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<std::optional<Bytes>, StoreError> read_sealed_by_tag(sql::Connection& db,
                                                                   const Keys& keys,
                                                                   const char* sql, const Tag& tag,
                                                                   const std::string& ad,
                                                                   std::string_view label) {
  auto stmt = db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, tag);
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<Bytes>();
  auto cell = stmt->blob(0);
  ORLIND_TRY(cell);
  auto plain = keys.open(ad, *cell, label);
  ORLIND_TRY(plain);
  return std::optional<Bytes>(std::move(*plain));
}

std::expected<std::optional<Bytes>, StoreError> UserTable::record(std::string_view user_id) {
  return read_sealed_by_tag(c_.db, c_.keys, "SELECT data FROM users WHERE tag = ?1",
                            c_.keys.tag(user_id),
                            std::string(labels::ad_users) + std::string(user_id), "user");
}

std::expected<void, StoreError> UserTable::set_record(std::string_view user_id,
                                                      std::span<const std::uint8_t> record) {
  return write_user(c_.keys.tag(user_id),
                    c_.keys.seal(std::string(labels::ad_users) + std::string(user_id), record));
}

SealedUser UserSealer::seal(std::string_view user_id, std::span<const std::uint8_t> record) const {
  return {std::string(user_id),
          keys_.seal(std::string(labels::ad_users) + std::string(user_id), record), handle_};
}

UserSealer UserTable::sealer() const {
  return UserSealer(c_.keys.clone(), c_.handle_id);
}

bool UserTable::made(const UserSealer& sealer) const {
  return sealer.handle() == c_.handle_id;
}

std::expected<bool, StoreError> UserTable::set_sealed(std::string_view user_id,
                                                      const SealedUser& record) {
  if (record.handle != c_.handle_id || record.user_id != user_id) return false;
  ORLIND_TRY(write_user(c_.keys.tag(user_id), record.sealed));
  return true;
}

std::expected<void, StoreError> UserTable::write_user(const Tag& tag,
                                                      std::span<const std::uint8_t> sealed) {
  // A sender's record is written with every envelope it sends: updating the row in place
  // leaves the key's index untouched, where a replace deletes and inserts both.
  // The sealed bytes outlive both statements.
  auto update = c_.db.cached("UPDATE users SET data = ?2 WHERE tag = ?1");
  ORLIND_TRY(update);
  update->bind_blob(1, tag).bind_blob_in_place(2, sealed);
  if (auto done = update->run(); !done) return done;
  if (update->changes() > 0) return {};
  auto insert = c_.db.cached("INSERT INTO users (tag, data) VALUES (?1, ?2)");
  ORLIND_TRY(insert);
  insert->bind_blob(1, tag).bind_blob_in_place(2, sealed);
  return insert->run();
}

std::expected<std::optional<Bytes>, StoreError> UserTable::trust(std::string_view user_id) {
  return read_sealed_by_tag(c_.db, c_.keys, "SELECT data FROM trust WHERE tag = ?1",
                            c_.keys.tag(user_id),
                            std::string(labels::ad_trust) + std::string(user_id), "trust");
}

std::expected<void, StoreError> UserTable::set_trust(std::string_view user_id,
                                                     std::span<const std::uint8_t> record) {
  auto stmt = c_.db.cached("INSERT OR REPLACE INTO trust (tag, data) VALUES (?1, ?2)");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(user_id))
      .bind_blob(2, c_.keys.seal(std::string(labels::ad_trust) + std::string(user_id), record));
  return stmt->run();
}

std::expected<void, StoreError> UserTable::remove_trust(std::string_view user_id) {
  auto stmt = c_.db.cached("DELETE FROM trust WHERE tag = ?1");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, c_.keys.tag(user_id));
  return stmt->run();
}

}  // namespace orlind::store
