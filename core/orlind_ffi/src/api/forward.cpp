// Forwarding an attachment into other chats by reusing its uploaded blobs.

#include "api/bodies.h"
#include "api/send_support.h"

namespace orlind::ffi::fn {

std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_forward_attachment& call) {
  auto views =
      messenger::facade::forward_attachment(call.self->handle(), call.a1, call.a2, call.a3);
  if (!views) return std::unexpected(send::error(std::move(views.error())));
  std::vector<ChatMessage> out;
  out.reserve(views->size());
  for (const auto& v : *views) {
    auto m = send::chat_message(*call.self, v.message_id);
    if (!m) return std::unexpected(m.error());
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace orlind::ffi::fn
