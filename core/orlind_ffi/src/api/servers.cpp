// The signed server list and the release manifest: free functions of the call
// interface, run on the asynchronous runtime. Every failure is an absent answer.

#include <chrono>

#include "api/bodies.h"
#include "api/net_context.h"
#include "api/net_wire.h"
#include "net/endpoints/fetch_manifest.h"
#include "net/endpoints/server_list.h"

namespace orlind::ffi::fn {
namespace {

std::int64_t now_s() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : s;
}

}  // namespace

std::expected<std::optional<ServerList>, NoError> body(servers_fetch_server_list& call) {
  auto& state = api::free_dial_state();
  auto accepted = net::endpoints::fetch_server_list(net::endpoints::list_agent(&state), call.a0,
                                                    call.a1, call.a2, now_s(), state.servers());
  if (!accepted) return std::optional<ServerList>();
  return std::optional<ServerList>(net_wire::server_list(*accepted));
}

std::expected<std::optional<std::string>, NoError> body(servers_fetch_release_manifest& call) {
  return net::endpoints::fetch_manifest(call.a0, std::nullopt, &api::free_dial_state());
}

}  // namespace orlind::ffi::fn
