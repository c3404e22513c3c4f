// Push tokens and push wake-ups of an open messenger. The bodies store and hand over;
// the engine registers the tokens with the service on its own turn.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/push_tokens.h"

namespace orlind::ffi::fn {
namespace {

void post(objects::Messenger& m, messenger::Command command) {
  if (m.core) (void)m.core->post(std::move(command));
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_set_push_token& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  const std::string token = messenger::push_token_form(call.a1);
  if (auto kept = messenger::keep_push_token(*call.self->shared, token); !kept)
    return std::unexpected(convert::error(std::move(kept.error())));
  post(*call.self, messenger::commands::PushTokenChanged{});
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_set_voip_push_token& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto token = messenger::voip_token_form(call.a1);
  if (!token) return std::unexpected(convert::error(std::move(token.error())));
  if (auto kept = messenger::keep_voip_token(*call.self->shared, *token); !kept)
    return std::unexpected(convert::error(std::move(kept.error())));
  post(*call.self, messenger::commands::PushTokenChanged{});
  return Unit{};
}

std::expected<Unit, NoError> body(Messenger_push_wake& call) {
  post(*call.self, messenger::commands::PushWake{});
  return Unit{};
}

}  // namespace orlind::ffi::fn
