// Finding accounts by phone number: the service is asked without the store lock, and the
// numbers it confirms are written to the contact rows all together or not at all.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/contacts.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<std::vector<ContactMatch>, MessengerError> body(Messenger_lookup_contacts& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto found = messenger::facade::lookup_contacts(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(found));
  std::vector<ContactMatch> out;
  out.reserve(found->size());
  for (auto& m : *found)
    out.push_back(ContactMatch{.phone = std::move(m.phone), .user_id = std::move(m.user_id)});
  return out;
}

}  // namespace orlind::ffi::fn
