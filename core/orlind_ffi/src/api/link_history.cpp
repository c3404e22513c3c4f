// Approving a new device of this account with the choice of sending the chat history. The
// approval without history is the plain approval; sending the history needs the history
// transfer, which this build does not have yet, so that choice is refused before anything
// is approved or sent, rather than approving without the history the person asked for.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/devices/link_approval.h"
#include "messenger/messenger.h"

namespace orlind::ffi::fn {

std::expected<std::uint32_t, MessengerError> body(history_approve_link_with_history& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  if (call.a3)
    return std::unexpected(
        convert::error(messenger::MessengerError::invalid("history transfer is not available")));
  auto id = messenger::own_devices::approve_link(*call.self->core, call.a1, call.a2);
  if (!id) return std::unexpected(convert::error(std::move(id.error())));
  return *id;
}

}  // namespace orlind::ffi::fn
