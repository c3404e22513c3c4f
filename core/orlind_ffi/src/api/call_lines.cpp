// The call line of a finished or missed call, written once per call id.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/send_support.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<ChatMessage, MessengerError> body(Messenger_record_call& call) {
  messenger::CallLine line;
  line.chat = call.a1;
  line.call_id = call.a2;
  line.outgoing = call.a3;
  // Both enumerations list the outcomes in the same order; the decoder refused any other.
  line.outcome = static_cast<store::CallOutcome>(static_cast<int>(call.a4));
  line.started_at_ms = call.a5;
  line.duration_s = call.a6;
  auto got = messenger::facade::record_call(call.self->handle(), line);
  ORLIND_TRY_MAP(send::error, std::move(got));
  return convert::message(std::move(*got));
}

}  // namespace orlind::ffi::fn
