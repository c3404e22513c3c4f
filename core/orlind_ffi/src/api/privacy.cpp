// The privacy calls of an open messenger: closing an opened view-once item and recording
// a screen capture of a chat.

#include "api/bodies.h"
#include "api/messenger_port.h"
#include "messenger/facade/media.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_close_view_once& call) {
  return api::unit_answer(messenger::facade::close_view_once(call.self->handle(), call.a1));
}

std::expected<Unit, MessengerError> body(Messenger_report_screen_capture& call) {
  auto line = messenger::facade::report_screen_capture(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(line));
  return Unit{};
}

}  // namespace orlind::ffi::fn
