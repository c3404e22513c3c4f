// Stopping the transfers of a message.

#include "api/bodies.h"
#include "api/messenger_port.h"
#include "messenger/media/cancel.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_cancel_transfer& call) {
  return api::unit_answer(messenger::media::cancel_transfer(api::port_of(*call.self), call.a1));
}

}  // namespace orlind::ffi::fn
