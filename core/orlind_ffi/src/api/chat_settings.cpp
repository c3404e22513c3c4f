// A chat's flags, screenshot block and timer, and its deletion.

#include "messenger/chat_settings.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"

namespace orlind::ffi::fn {

std::expected<Unit, MessengerError> body(Messenger_set_chat_flags& call) {
  return api::unit_answer(
      messenger::set_chat_flags_with(api::port_of(*call.self), call.a1, call.a2, call.a3, call.a4));
}

std::expected<Unit, MessengerError> body(Messenger_set_chat_block_screenshots& call) {
  return api::unit_answer(
      messenger::set_chat_block_screenshots_with(api::port_of(*call.self), call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_set_chat_timer& call) {
  return api::unit_answer(messenger::set_chat_timer_with(api::port_of(*call.self), call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_delete_chat& call) {
  return api::unit_answer(messenger::delete_chat_with(api::port_of(*call.self), call.a1));
}

}  // namespace orlind::ffi::fn
