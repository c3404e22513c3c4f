// Sending a contact card: the card is cleaned first and refused when it names nobody.
#include "api/bodies.h"
#include "api/send_support.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<ChatMessage, MessengerError> body(Messenger_send_contact& call) {
  auto card = messenger::facade::normalized_contact(
      {.user_id = call.a3.user_id, .name = call.a3.name, .phone = call.a3.phone});
  if (!card) return std::unexpected(send::invalid("a contact needs a name and a phone or an account"));
  messenger::outbound::TextMessage msg;
  msg.chat_id = call.a1;
  msg.text = call.a2;
  msg.contact = std::move(*card);
  auto view = messenger::facade::send_text(call.self->handle(), msg);
  ORLIND_TRY_MAP(send::error, std::move(view));
  return send::chat_message(*call.self, view->message_id);
}

}  // namespace orlind::ffi::fn
