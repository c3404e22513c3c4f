// The network check, the report upload, the network detection and the probe
// list: free functions of the call interface, run on the asynchronous runtime.
// Only the detection's DNS-over-HTTPS answers and the TLS context stay between
// calls, in the interface's own dialling state.

#include <algorithm>
#include <stdexcept>

#include "account/net_report.h"
#include "api/bodies.h"
#include "api/net_context.h"
#include "api/net_wire.h"
#include "net/detect/detect.h"
#include "net/endpoints/server_list.h"
#include "net/netcheck/probe.h"

namespace orlind::ffi {
namespace fn {

std::expected<std::vector<NetTargetResult>, NoError> body(netcheck_net_check& call) {
  std::vector<net::netcheck::Target> targets;
  targets.reserve(std::min(call.a0.size(), net::netcheck::kMaxProbeTargets));
  for (auto& t : call.a0) {
    if (targets.size() == net::netcheck::kMaxProbeTargets) break;
    targets.push_back({t.id, t.url, t.steps, t.https_path, t.blob_path});
  }
  auto results = net::netcheck::probe_all(targets, net::netcheck::ProbeTimeouts{});
  // Only a system that starts no thread gets here; the runtime answers a panic.
  if (!results) throw std::runtime_error(results.error());
  std::vector<NetTargetResult> out;
  out.reserve(results->size());
  for (const auto& r : *results) out.push_back(net_wire::target_result(r));
  return out;
}

std::expected<Unit, PlainError> body(netcheck_send_net_report& call) {
  auto sent = account::send_net_report(call.a0, call.a1, call.a2);
  if (!sent) return std::unexpected(PlainError{sent.error().text()});
  return Unit{};
}

std::expected<std::string, NoError> body(netcheck_net_detect& call) {
  return net::detect::detect_json(call.a0, call.a1, call.a2, api::free_dial_state());
}

std::expected<std::optional<ProbeList>, NoError> body(netcheck_fetch_probe_list& call) {
  auto list = net::endpoints::fetch_probe_list(net::endpoints::list_agent(&api::free_dial_state()),
                                               call.a0, call.a1, call.a2);
  if (!list) return std::optional<ProbeList>();
  return std::optional<ProbeList>(net_wire::probe_list(std::move(*list)));
}

}  // namespace fn
}  // namespace orlind::ffi
