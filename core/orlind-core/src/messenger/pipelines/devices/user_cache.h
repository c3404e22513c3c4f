// The engine's user cache: one `UserRecord` per user id, loaded from table users on first
// use and written back after every change. Only the engine thread touches it.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "messenger/records/devices/user_record.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::devices {

// The stored record of a user, read without the cache (trust and safety numbers use it on
// other threads). None when the user has no row. The caller holds the store lock.
std::expected<std::optional<UserRecord>, store::StoreError> read_user(store::Store& db,
                                                                      std::string_view user_id);

// Writes the record as the sealed JSON of its user's row. The caller holds the store lock.
std::expected<void, store::StoreError> write_user(store::Store& db, const UserRecord& record);

class UserCache {
 public:
  // The cached record, loaded under the store lock or made new on first use (the own
  // account's record takes the current key-renewal epoch without renewing). The pointer
  // stays valid until the user is evicted or the cache cleared.
  std::expected<UserRecord*, store::StoreError> user(Shared& shared, const std::string& user_id,
                                                     std::string_view own_user_id);
  // The cached record when there is one; no load.
  UserRecord* cached(std::string_view user_id);

  // Writes the cached record of `user_id`; a user that is not cached writes nothing. The
  // caller holds the store lock.
  std::expected<void, store::StoreError> save(store::Store& db, std::string_view user_id) const;

  // Drops a record without saving it.
  void evict(std::string_view user_id);
  // Drops every record (after a reload of the engine's state).
  void clear();

  // Users with a device that has messages without an answer.
  const std::set<std::string, std::less<>>& unanswered_users() const { return unanswered_; }
  std::set<std::string, std::less<>>& unanswered_users() { return unanswered_; }


 private:
  std::map<std::string, UserRecord, std::less<>> users_;
  std::set<std::string, std::less<>> unanswered_;
};

}  // namespace orlind::messenger::devices
