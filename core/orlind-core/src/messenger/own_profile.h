// The own profile as the account publishes it, and the contact list as the person sees it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile.pb.h"
#include "store/keys.h"
#include "store/store.h"
#include "store/store_error.h"

namespace orlind::messenger::profiles {

// Largest encoded content that carries a profile with its photo thumbnails; above it the
// thumbnails are left out.
inline constexpr std::size_t kProfileContentLimit = 63'488;
inline constexpr std::size_t kAboutChars = 140;

// One line of at most 140 characters: white space runs become one space, none at the ends.
std::string clean_about(std::string_view text);

// Stores `profile` as the own profile and queues it to the account's other devices and to
// every one-to-one peer with at least one stored message. Runs inside the caller's
// transaction.
std::expected<void, store::StoreError> save_and_publish(store::Store& db,
                                                        std::string_view own_user_id,
                                                        v1::ProfileUpdate profile);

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
