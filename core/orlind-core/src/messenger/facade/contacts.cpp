/*
 * Lists stored contacts and matches address books and phone numbers to accounts. A sync and its
 * resumption share one helper and differ in where the entries come from: the caller's book or the
 * pending rest in the store. A direct lookup asks the accounts service itself, stores the
 * confirmed numbers and then reports the matched users to the messenger. Database handles are kept
 * in small blocks, so none is held during a request or a call back into the messenger.
 */
#include "messenger/facade/contacts.h"

#include "account/accounts_client.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/contacts/address_book.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

namespace book = address_book;

// Both callbacks hold the messenger by reference, so they must not run after it is gone.
std::expected<book::Sync, MessengerError> run(Messenger& m, book::Entries entries, bool full_book) {
  // A stopped engine drops the command, which is fine.
  return book::lookup_book(
      *MessengerParts::shared(m), std::move(entries), full_book,
      [&m] { (void)m.post(commands::Stop{}); },
      [&m](const std::vector<std::string>& users) { m.restore_note(users); });
}

}  // namespace

std::expected<std::vector<contacts::ListedContact>, MessengerError> list_contacts(Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  // Declared outside the block so that the database handle is released before the error is mapped
  // or the list returned.
  std::expected<std::vector<contacts::ListedContact>, store::StoreError> entries;
  {
    auto db = shared.db();
    entries = contacts::list_contacts(*db, shared.config().user_id);
  }
  ORLIND_TRY_MAP(MessengerError::from, entries);
  return std::move(*entries);
}

std::expected<book::Sync, MessengerError> sync_contacts(
    Messenger& m, const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  return run(m, book::book_entries(entries), true);
}

std::expected<book::Sync, MessengerError> resume_contact_sync(Messenger& m) {
  std::expected<book::Pending, store::StoreError> pending;
  {
    auto db = MessengerParts::shared(m)->db();
    pending = book::load<book::Pending>(*db);
  }
  ORLIND_TRY_MAP(MessengerError::from, pending);
  return run(m, std::move(pending->entries), false);
}

std::expected<std::vector<PhoneMatch>, MessengerError> lookup_contacts(
    Messenger& m, const std::vector<std::string>& phones) {
  Shared& shared = *MessengerParts::shared(m);
  auto found = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                   .lookup_contacts(shared.config().device_token, phones);
  if (!found) {
    // A signed-out answer also logs out the shared state; the caller still gets the error.
    if (found.error().signed_out()) shared.log_out();
    return std::unexpected(MessengerError::from(found.error()));
  }
  // With no match there is nothing to write and no transaction is opened; the steps below then run
  // on empty lists.
  if (!found->empty()) {
    auto db = shared.db();
    // A later match for the same account replaces the phone number of an earlier one.
    auto written = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      for (const auto& match : *found) {
        // Returning the error ends the transaction as failed: if the second of three writes fails,
        // the first is not kept either.
        if (auto r = store::contacts(s).set_phone(match.user_id(), match.phone()); !r) return r;
      }
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, written);
  }
  std::vector<std::string> users;
  users.reserve(found->size());
  // The ids are copied here because the last loop moves the strings out of `found`; the two loops
  // cannot trade places.
  for (const auto& match : *found) users.push_back(match.user_id());
  m.restore_note(users);
  std::vector<PhoneMatch> out;
  out.reserve(found->size());
  for (auto& match : *found)
    out.push_back({.phone = std::move(*match.mutable_phone()),
                   .user_id = std::move(*match.mutable_user_id())});
  return out;
}

}  // namespace orlind::messenger::facade
