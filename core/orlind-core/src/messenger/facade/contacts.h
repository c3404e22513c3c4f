// Contacts through an open messenger: the contact list, the address-book discovery under the
// daily quota (contacts/address_book.h), and finding accounts by phone number. The records are
// plain structs of the base (base/values/).
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "messenger/base/values/book_sync.h"
#include "messenger/base/values/listed_contact.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

std::expected<std::vector<contacts::ListedContact>, MessengerError> list_contacts(Messenger& m);

// The address book (each entry a name and its phone numbers), looked up as far as the quota
// allows; the rest waits as pending.
std::expected<address_book::Sync, MessengerError> sync_contacts(
    Messenger& m, const std::vector<std::pair<std::string, std::vector<std::string>>>& book);
// The pending rest of an earlier sync.
std::expected<address_book::Sync, MessengerError> resume_contact_sync(Messenger& m);

struct PhoneMatch {
  std::string phone;
  std::string user_id;
};
// The accounts registered under the numbers; the numbers confirmed are written to the contact
// rows all together or not at all.
std::expected<std::vector<PhoneMatch>, MessengerError> lookup_contacts(
    Messenger& m, const std::vector<std::string>& phones);

}  // namespace orlind::messenger::facade
