// The contact list and the address-book discovery of an open messenger.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "messenger/facade/contacts.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

Contact contact_of(messenger::contacts::ListedContact&& c) {
  std::optional<wire::Bytes> avatar;
  // The avatar is copied byte by byte into the interface's byte type. An avatar that is present
  // but empty stays present, and only a missing one becomes nullopt.
  if (c.avatar) avatar = wire::Bytes(c.avatar->begin(), c.avatar->end());
  return Contact{.user_id = std::move(c.user_id),
                 .phone = std::move(c.phone),
                 .name = std::move(c.name),
                 .avatar = std::move(avatar)};
}

// Both sync calls end here, so a new sync and a resumed one answer in the same form. The pending
// count is passed on beside the contacts, and a sync with none pending or none found is still a
// success.
std::expected<ContactSync, MessengerError> answer(
    std::expected<messenger::address_book::Sync, messenger::MessengerError> synced) {
  ORLIND_TRY_MAP(convert::error, std::move(synced));
  ContactSync out{.contacts = {}, .pending = synced->pending_count};
  out.contacts.reserve(synced->contacts.size());
  for (auto& c : synced->contacts) out.contacts.push_back(contact_of(std::move(c)));
  return out;
}

}  // namespace

// Entries keep the order the facade gives them, and each is emptied by contact_of as it is
// converted.
std::expected<std::vector<Contact>, MessengerError> body(Messenger_list_contacts& call) {
  auto entries = messenger::facade::list_contacts(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(entries));
  std::vector<Contact> out;
  out.reserve(entries->size());
  for (auto& e : *entries) out.push_back(contact_of(std::move(e)));
  return out;
}

std::expected<ContactSync, MessengerError> body(Messenger_sync_contacts& call) {
  return answer(messenger::facade::sync_contacts(call.self->handle(), call.a1));
}

// Resuming takes no input from the caller, so the facade gets nothing but the handle.
std::expected<ContactSync, MessengerError> body(Messenger_resume_contact_sync& call) {
  return answer(messenger::facade::resume_contact_sync(call.self->handle()));
}

}  // namespace orlind::ffi::fn
