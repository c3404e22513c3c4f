// Forwarding an attachment into other chats by reusing its uploaded blobs.

#include "api/bodies.h"
#include "api/send_support.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_forward_attachment& call) {
  auto views =
      messenger::facade::forward_attachment(call.self->handle(), call.a1, call.a2, call.a3);
  ORLIND_TRY_MAP(send::error, std::move(views));
  std::vector<ChatMessage> out;
  out.reserve(views->size());
  for (const auto& v : *views) {
    auto m = send::chat_message(*call.self, v.message_id);
    ORLIND_TRY(m);
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace orlind::ffi::fn
