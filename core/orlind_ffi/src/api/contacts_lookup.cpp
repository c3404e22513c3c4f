// Finding accounts by phone number: the service is asked without the store lock, and the
// numbers it confirms are written to the contact rows all together or not at all.
#include "account/accounts_client.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/messenger_error.h"
#include "messenger/shared.h"

namespace orlind::ffi::fn {

std::expected<std::vector<ContactMatch>, MessengerError> body(Messenger_lookup_contacts& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  auto found = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                   .lookup_contacts(shared.config().device_token, call.a1);
  if (!found) {
    if (found.error().signed_out()) shared.log_out();
    return std::unexpected(convert::error(messenger::MessengerError::from(found.error())));
  }
  if (!found->empty()) {
    auto db = shared.db();
    // A later match for the same account replaces the phone number of an earlier one.
    auto written = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      for (const auto& m : *found) {
        if (auto r = s.set_contact_phone(m.user_id(), m.phone()); !r) return r;
      }
      return {};
    });
    if (!written) {
      return std::unexpected(convert::error(messenger::MessengerError::from(written.error())));
    }
  }
  std::vector<ContactMatch> out;
  out.reserve(found->size());
  for (auto& m : *found) {
    out.push_back(ContactMatch{.phone = std::move(*m.mutable_phone()),
                               .user_id = std::move(*m.mutable_user_id())});
  }
  return out;
}

}  // namespace orlind::ffi::fn
