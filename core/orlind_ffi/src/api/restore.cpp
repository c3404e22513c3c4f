// Restore start and the acceptance of a peer's changed keys on an open messenger.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/backup_keys.h"
#include "messenger/facade/key_acceptance.h"
#include "messenger/facade/session.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

// A bot account never restores.
std::expected<bool, MessengerError> body(Messenger_start_restore& call) {
  auto started = messenger::facade::start_restore(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(started));
  return *started;
}

std::expected<Unit, MessengerError> body(Messenger_accept_broken& call) {
  if (!call.self->core)
    return std::unexpected(
        convert::error(messenger::MessengerError::invalid("key acceptance is not available")));
  return api::unit_answer(messenger::accept_broken(*call.self->core, call.a1, call.a2));
}

}  // namespace orlind::ffi::fn
