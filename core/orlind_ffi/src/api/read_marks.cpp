// Read marks, typing signals and the read-receipt setting of an open messenger.

#include "messenger/read_marks.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_mark_read& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::mark_read_with(api::port_of(*call.self), call.a1,
                                                          messenger::listed_group_member));
}

std::expected<Unit, MessengerError> body(Messenger_set_typing& call) {
  return api::unit_answer(messenger::set_typing_with(
      api::port_of(*call.self), call.a1, call.a2, messenger::listed_group_member));
}

std::expected<bool, MessengerError> body(Messenger_read_receipts& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto on = messenger::read_receipts_of(*call.self->shared);
  if (!on) return std::unexpected(convert::error(std::move(on.error())));
  return *on;
}

std::expected<Unit, MessengerError> body(Messenger_set_read_receipts& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::set_read_receipts_of(*call.self->shared, call.a1));
}

}  // namespace orlind::ffi::fn
