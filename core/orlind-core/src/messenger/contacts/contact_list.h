#pragma once
// The person's contact list as the contact screens show it: every known peer but the
// account itself, with the name and picture to show, in display order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_error.h"

namespace orlind::store {
class Store;
}  // namespace orlind::store

namespace orlind::messenger::contacts {

struct ListedContact {
  std::string user_id;
  std::optional<std::string> phone;
  // The name the person set, else the address-book name, else the profile name; an empty
  // text set by the person counts and hides the others.
  std::optional<std::string> name;
  std::optional<std::vector<std::uint8_t>> avatar;
};

// Named entries first, then by the lower-cased name (or phone, or user id), then by user id.
// The caller holds the store lock.
std::expected<std::vector<ListedContact>, store::StoreError> list_contacts(
    store::Store& db, std::string_view own_user_id);

}  // namespace orlind::messenger::contacts
