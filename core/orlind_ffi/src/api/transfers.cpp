// Stopping the transfers of a message.

#include "api/bodies.h"
#include "api/messenger_port.h"
#include "messenger/facade/media.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_cancel_transfer& call) {
  return api::unit_answer(messenger::facade::cancel_transfer(call.self->handle(), call.a1));
}

}  // namespace orlind::ffi::fn
