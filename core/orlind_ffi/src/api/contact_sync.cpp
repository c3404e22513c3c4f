// The contact list and the address-book discovery of an open messenger.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "messenger/contacts/address_book.h"
#include "messenger/contacts/contact_list.h"
#include "messenger/messenger.h"
#include "messenger/shared.h"

namespace orlind::ffi::fn {
namespace {

namespace book = messenger::address_book;

Contact contact_of(messenger::contacts::ListedContact&& c) {
  std::optional<wire::Bytes> avatar;
  if (c.avatar) avatar = wire::Bytes(c.avatar->begin(), c.avatar->end());
  return Contact{.user_id = std::move(c.user_id),
                 .phone = std::move(c.phone),
                 .name = std::move(c.name),
                 .avatar = std::move(avatar)};
}

std::expected<ContactSync, MessengerError> run(objects::Messenger& m, book::Entries entries,
                                               bool full_book) {
  messenger::Messenger* core = m.core.get();
  auto synced = book::lookup_book(*m.shared, std::move(entries), full_book, [core] {
    // A stopped engine drops the command, which is fine.
    if (core != nullptr) core->post(messenger::commands::Stop{});
  });
  if (!synced) return std::unexpected(convert::error(std::move(synced.error())));
  ContactSync out{.contacts = {}, .pending = synced->pending_count};
  out.contacts.reserve(synced->contacts.size());
  for (auto& c : synced->contacts) out.contacts.push_back(contact_of(std::move(c)));
  return out;
}

}  // namespace

std::expected<std::vector<Contact>, MessengerError> body(Messenger_list_contacts& call) {
  messenger::Shared& shared = *call.self->shared;
  std::expected<std::vector<messenger::contacts::ListedContact>, store::StoreError> entries;
  {
    auto db = shared.db();
    entries = messenger::contacts::list_contacts(*db, shared.config().user_id);
  }
  if (!entries)
    return std::unexpected(convert::error(messenger::MessengerError::from(entries.error())));
  std::vector<Contact> out;
  out.reserve(entries->size());
  for (auto& e : *entries) out.push_back(contact_of(std::move(e)));
  return out;
}

std::expected<ContactSync, MessengerError> body(Messenger_sync_contacts& call) {
  return run(*call.self, book::book_entries(call.a1), true);
}

std::expected<ContactSync, MessengerError> body(Messenger_resume_contact_sync& call) {
  std::expected<book::Pending, store::StoreError> pending;
  {
    auto db = call.self->shared->db();
    pending = book::load<book::Pending>(*db);
  }
  if (!pending)
    return std::unexpected(convert::error(messenger::MessengerError::from(pending.error())));
  return run(*call.self, std::move(pending->entries), false);
}

}  // namespace orlind::ffi::fn
