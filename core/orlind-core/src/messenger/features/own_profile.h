// The own profile as the account publishes it, and the contact list as the person sees it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/records/profiles/records.h"
#include "store/keys.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::v1 {
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::messenger::profiles {

// Largest encoded content that carries a profile with its photo thumbnails; above it the
// thumbnails are left out.
inline constexpr std::size_t kProfileContentLimit = 63'488;

// Stores `profile` as the own profile and queues it to every one-to-one peer with at least
// one stored message, to the account's other devices, and then, within 14 days of the start
// of a peer-assisted restore, to the users that restore has asked (each user once, the own
// account left out). Runs inside the caller's transaction, which the caller rolls back on a
// failure; a restore state that does not read fails the save. A profile too large to send
// with its thumbnails loses them here, in the caller's copy too.
std::expected<void, store::StoreError> save_and_publish(store::Store& db,
                                                        std::string_view own_user_id,
                                                        v1::ProfileUpdate& profile);

struct ContactEntry {
  std::string user_id;
  std::optional<std::string> name;  // the own name, else the address-book, else the profile name
  std::optional<std::string> phone;
  std::optional<store::Bytes> avatar;  // the published picture, else the own one
};

// The stored contacts without the own account, by the name shown (case-folded for ASCII),
// then by user id; contacts without a name come last. The caller holds the store lock.
std::expected<std::vector<ContactEntry>, store::StoreError> list_contacts(
    store::Store& db, std::string_view own_user_id);

}  // namespace orlind::messenger::profiles
