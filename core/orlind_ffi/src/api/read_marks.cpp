// Read marks, typing signals and the read-receipt setting of an open messenger.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_mark_read& call) {
  // A closed messenger is refused here, before its handle is used.
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(call.self->handle().mark_read(call.a1));
}

std::expected<Unit, MessengerError> body(Messenger_set_typing& call) {
  return api::unit_answer(call.self->handle().set_typing(call.a1, call.a2));
}

std::expected<bool, MessengerError> body(Messenger_read_receipts& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto on = call.self->handle().read_receipts();
  // A failed read returns from here with the converted error, so the dereference below is reached
  // only with a value.
  ORLIND_TRY_MAP(convert::error, std::move(on));
  return *on;
}

std::expected<Unit, MessengerError> body(Messenger_set_read_receipts& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  // The answer carries no value; the setting itself is read back with the Messenger_read_receipts
  // call.
  return api::unit_answer(call.self->handle().set_read_receipts(call.a1));
}

}  // namespace orlind::ffi::fn
