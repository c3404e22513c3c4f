// Restore start and the acceptance of a peer's changed keys on an open messenger.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/key_acceptance.h"
#include "messenger/facade/session.h"

namespace orlind::ffi::fn {

// The peer-assisted restore belongs to the restore layer, which is not built yet: a
// person's account is told so by name, a bot account never restores.
std::expected<bool, MessengerError> body(Messenger_start_restore& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  if (messenger::facade::is_bot(call.self->handle())) return false;
  return std::unexpected(MessengerError{
      .kind = MessengerErrorKind::invalid,
      .retry_after_s = 0,
      .message = "not available yet: " + std::string(Messenger_start_restore::name)});
}

std::expected<Unit, MessengerError> body(Messenger_accept_broken& call) {
  if (!call.self->core)
    return std::unexpected(
        convert::error(messenger::MessengerError::invalid("key acceptance is not available")));
  return api::unit_answer(messenger::accept_broken(*call.self->core, call.a1, call.a2));
}

}  // namespace orlind::ffi::fn
