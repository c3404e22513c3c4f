// The announcement and the signals of a group call, as the app's group-call transport sends
// them. The signal's fields pass through as the app set them; only the ones its kind carries
// are sent.

#include "api/bodies.h"
#include "api/call_convert.h"
#include "api/messenger_port.h"

namespace orlind::ffi {
namespace fn {

std::expected<Unit, MessengerError> body(Messenger_announce_group_call& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  const std::string call_id(call.a2.begin(), call.a2.end());
  return api::unit_answer(
      messenger::facade::announce_group_call(*call.self->core, call.a1, call_id, call.a3, call.a4));
}

std::expected<Unit, MessengerError> body(Messenger_send_group_call_signal& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  const std::string call_id(call.a2.begin(), call.a2.end());
  return api::unit_answer(messenger::facade::send_group_call_signal(
      *call.self->core, call.a1, call_id, call.a3, api::group_call_signal_out(call.a4)));
}

}  // namespace fn
}  // namespace orlind::ffi
