// Forwarding an attachment into other chats by reusing its uploaded blobs.

#include "messenger/forward/forward.h"

#include "api/bodies.h"
#include "api/send_support.h"

namespace orlind::ffi::fn {

std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_forward_attachment& call) {
  auto views = messenger::forward::forward_attachment_with(
      send::port_of(*call.self), call.a1, call.a2, call.a3, send::services_of(*call.self));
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
