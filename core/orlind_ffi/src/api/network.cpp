// The device's network as the application reports it, the server probe and the release
// manifest of an open messenger. Commands to a stopped engine are dropped.

#include "messenger/facade/network.h"

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

std::expected<Unit, NoError> body(Messenger_set_network_id& call) {
  messenger::facade::set_network_id(call.self->handle(), call.a1);
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_set_network_type& call) {
  messenger::facade::set_network_type(call.self->handle(), static_cast<std::uint8_t>(call.a1));
  return Unit{};
}

std::expected<std::vector<std::string>, MessengerError> body(Messenger_note_detect& call) {
  auto noted = messenger::facade::note_detect(call.self->handle(), call.a1, call.a2);
  ORLIND_TRY_MAP(convert::error, std::move(noted));
  return std::move(*noted);
}

std::expected<ServerProbe, NoError> body(Messenger_probe_server& call) {
  const auto view = messenger::facade::probe_server(call.self->handle());
  ServerProbe out;
  out.rtt_ms = view.rtt_ms;
  out.age_ms = view.age_ms;
  out.waiting_ms = view.waiting_ms;
  out.connects = view.connects;
  return out;
}

std::expected<std::optional<std::string>, NoError> body(Messenger_fetch_release_manifest& call) {
  return messenger::facade::fetch_release_manifest(call.self->handle());
}

}  // namespace orlind::ffi::fn
