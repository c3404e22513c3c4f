#pragma once
// The person's contact list as the contact screens show it: every known peer but the
// account itself, with the name and picture to show, in display order.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/values/listed_contact.h"
#include "store/store_error.h"

namespace orlind::store {
class Store;
}  // namespace orlind::store

namespace orlind::messenger::contacts {

// Named entries first, then by the lower-cased name (or phone, or user id), then by user id.
// The caller holds the store lock.
std::expected<std::vector<ListedContact>, store::StoreError> list_contacts(
    store::Store& db, std::string_view own_user_id);

}  // namespace orlind::messenger::contacts
