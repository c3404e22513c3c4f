// A chat's flags, screenshot block and timer, and its deletion.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/chats.h"

namespace orlind::ffi::fn {

// The arguments go to the facade in the order they are declared, and unit_answer turns its result,
// success or failure, into the interface's answer.
std::expected<Unit, MessengerError> body(Messenger_set_chat_flags& call) {
  return api::unit_answer(
      messenger::facade::set_chat_flags(call.self->handle(), call.a1, call.a2, call.a3, call.a4));
}

std::expected<Unit, MessengerError> body(Messenger_set_chat_block_screenshots& call) {
  return api::unit_answer(
      messenger::facade::set_chat_block_screenshots(call.self->handle(), call.a1, call.a2));
}

// No value is checked or adjusted here, so a refusal can only come from the facade.
std::expected<Unit, MessengerError> body(Messenger_set_chat_timer& call) {
  return api::unit_answer(messenger::facade::set_chat_timer(call.self->handle(), call.a1, call.a2));
}

// Success carries no record, just Unit.
std::expected<Unit, MessengerError> body(Messenger_delete_chat& call) {
  return api::unit_answer(messenger::facade::delete_chat(call.self->handle(), call.a1));
}

}  // namespace orlind::ffi::fn
