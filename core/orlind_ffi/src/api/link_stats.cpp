// The link statistics that the engine gathered since the last call, as compact JSON; the
// facade builds and clears them (messenger/facade/network.h).
#include "api/bodies.h"
#include "api/messenger_handle.h"
#include "messenger/facade/network.h"

namespace orlind::ffi::fn {

std::expected<std::string, NoError> body(Messenger_take_link_stats_json& call) {
  return messenger::facade::take_link_stats_json(call.self->handle());
}

}  // namespace orlind::ffi::fn
