// The signed server list and the release manifest: free functions of the call
// interface, run on the asynchronous runtime. Every failure is an absent answer.

#include "api/bodies.h"
#include "api/net_wire.h"
#include "messenger/facade/service_checks.h"

namespace orlind::ffi::fn {

std::expected<std::optional<ServerList>, NoError> body(servers_fetch_server_list& call) {
  auto accepted = messenger::facade::fetch_server_list(call.a0, call.a1, call.a2);
  if (!accepted) return std::optional<ServerList>();
  return std::optional<ServerList>(net_wire::server_list(*accepted));
}

std::expected<std::optional<std::string>, NoError> body(servers_fetch_release_manifest& call) {
  return messenger::facade::fetch_release_manifest(call.a0);
}

}  // namespace orlind::ffi::fn
