// Push tokens and push wake-ups of an open messenger. The bodies store and hand over;
// the engine registers the tokens with the service on its own turn.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/session.h"

namespace orlind::ffi::fn {
namespace {

void post(objects::Messenger& m, messenger::Command command) {
  if (m.core) (void)m.core->post(std::move(command));
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_set_push_token& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::facade::set_push_token(call.self->handle(), call.a1));
}

std::expected<Unit, MessengerError> body(Messenger_set_voip_push_token& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::facade::set_voip_push_token(call.self->handle(), call.a1));
}

std::expected<Unit, NoError> body(Messenger_push_wake& call) {
  post(*call.self, messenger::commands::PushWake{});
  return Unit{};
}

}  // namespace orlind::ffi::fn
