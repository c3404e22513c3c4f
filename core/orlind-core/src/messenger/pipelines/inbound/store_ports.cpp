/*
 * Loads user records from the users table into a cache and writes them back as JSON. Callers
 * change a record through the pointer that the lookup returns, and the change reaches the table
 * only when the record is saved afterwards. Saving an id that is not cached succeeds without
 * writing. Buffers that this code fills with plain record bytes are wiped after use.
 */
#include "messenger/pipelines/inbound/store_ports.h"

#include <sodium.h>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {

// The pointer refers to the cache's map entry: loading other users does not move it, but clearing
// the cache ends its life. A user without a row gets a fresh record, which is cached but not
// written here.
std::expected<devices::UserRecord*, EngineError> StoreSenders::user(const std::string& id) {
  if (auto it = users_.find(id); it != users_.end()) return &it->second;
  std::optional<store::Bytes> row;
  {
    auto db = shared_.db();
    auto read = store::users(*db).record(id);
    ORLIND_TRY_MAP(EngineError, read);
    row = std::move(*read);
  }
  devices::UserRecord record = devices::UserRecord::fresh(id);
  if (row) {
    auto parsed = devices::UserRecord::from_bytes(
        std::string_view(reinterpret_cast<const char*>(row->data()), row->size()));
    // Wiped before the result is looked at, so a corrupt record is cleared as well. The parsed
    // record must therefore not refer to the row's memory.
    sodium_memzero(row->data(), row->size());
    if (!parsed) return std::unexpected(EngineError(store::StoreError::corrupt("user record")));
    record = std::move(*parsed);
    record.apply_rekey_epoch(id == shared_.config().user_id);
  }
  return &users_.insert_or_assign(id, std::move(record)).first->second;
}

std::expected<void, store::StoreError> store_user(store::Store& db,
                                                  const devices::UserRecord& record) {
  std::string json = record.to_json();
  auto done = store::users(db).set_record(
      record.user_id, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  // The result is kept in a variable so that the plain JSON is wiped whether or not the write
  // succeeded.
  sodium_memzero(json.data(), json.size());
  return done;
}

std::expected<void, EngineError> store_user_json(store::Store& db, std::string_view user_id,
                                                 std::string_view json,
                                                 const store::SealedUser* sealed) {
  if (sealed) {
    auto written = store::users(db).set_sealed(user_id, *sealed);
    ORLIND_TRY_MAP(EngineError, written);
    // False means the sealed form was not taken, and the JSON is written instead. Callers must
    // therefore pass valid JSON even when they have a sealed form.
    if (*written) return {};
  }
  auto done = store::users(db).set_record(
      user_id, std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
  ORLIND_TRY_MAP(EngineError, done);
  return {};
}

std::expected<void, EngineError> StoreSenders::save_encoded(store::Store& db, const std::string& id,
                                                            std::string_view json,
                                                            const store::SealedUser* sealed) {
  if (!users_.contains(id)) return {};
  return store_user_json(db, id, json, sealed);
}

std::expected<void, EngineError> DeviceSenders::save_encoded(store::Store& db,
                                                             const std::string& id,
                                                             std::string_view json,
                                                             const store::SealedUser* sealed) {
  // The same rule as in the other class, but tested against the device layer's shared cache.
  if (!state_.users.cached(id)) return {};
  return store_user_json(db, id, json, sealed);
}

std::expected<void, EngineError> StoreSenders::save(store::Store& db, const std::string& id) {
  auto it = users_.find(id);
  if (it == users_.end()) return {};
  ORLIND_TRY_MAP(EngineError, store_user(db, it->second));
  return {};
}

// Always an error: on the store alone there is no source for device lists, and success would
// suggest that a list had been refreshed.
std::expected<void, EngineError> StoreSenders::sync_devices(const std::string&, bool) {
  return std::unexpected(EngineError::protocol_error("device lists are not fetched here"));
}

// Unlike a save, this loads the record when it is not cached. The flag is set in the cache before
// the write, so it stays set there even if the write fails. The handle is taken only after the
// lookup, which takes its own.
std::expected<void, EngineError> StoreSenders::mark_stale(const std::string& id) {
  auto record = user(id);
  ORLIND_TRY(record);
  (*record)->stale = true;
  auto db = shared_.db();
  ORLIND_TRY_MAP(EngineError, store_user(*db, **record));
  return {};
}

}  // namespace orlind::messenger::inbound
