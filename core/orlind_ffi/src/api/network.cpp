// The device's network as the application reports it, the server probe and the release
// manifest of an open messenger. Commands to a stopped engine are dropped.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/network_state.h"

namespace orlind::ffi::fn {
namespace {

void post(objects::Messenger& m, messenger::Command command) {
  if (m.core) (void)m.core->post(std::move(command));
}

}  // namespace

std::expected<Unit, NoError> body(Messenger_set_network_id& call) {
  if (auto changed = messenger::change_network_id(*call.self->shared, call.a1))
    post(*call.self, std::move(*changed));
  return Unit{};
}

std::expected<Unit, MessengerError> body(Messenger_set_network_type& call) {
  if (auto changed =
          messenger::change_network_type(*call.self->shared, static_cast<std::uint8_t>(call.a1)))
    post(*call.self, *changed);
  return Unit{};
}

std::expected<std::vector<std::string>, MessengerError> body(Messenger_note_detect& call) {
  auto noted = messenger::note_detect(*call.self->shared, call.a1, call.a2);
  if (!noted) return std::unexpected(convert::error(std::move(noted.error())));
  return std::move(*noted);
}

std::expected<ServerProbe, NoError> body(Messenger_probe_server& call) {
  const auto view = messenger::start_probe(*call.self->shared);
  post(*call.self, messenger::commands::ProbeServer{});
  ServerProbe out;
  out.rtt_ms = view.rtt_ms;
  out.age_ms = view.age_ms;
  out.waiting_ms = view.waiting_ms;
  out.connects = view.connects;
  return out;
}

std::expected<std::optional<std::string>, NoError> body(Messenger_fetch_release_manifest& call) {
  auto payload = messenger::fetch_release_manifest(*call.self->shared);
  if (payload && messenger::take_manifest_route(*call.self->shared, *payload))
    post(*call.self, messenger::commands::RouteReceived{});
  return payload;
}

}  // namespace orlind::ffi::fn
