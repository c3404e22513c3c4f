// The network check, the report upload, the network detection and the probe
// list: free functions of the call interface, run on the asynchronous runtime.
// None keeps anything between calls.

#include <algorithm>
#include <stdexcept>

#include "api/bodies.h"
#include "api/net_wire.h"
#include "messenger/facade/service_checks.h"

namespace orlind::ffi {
namespace fn {

std::expected<std::vector<NetTargetResult>, NoError> body(netcheck_net_check& call) {
  std::vector<net::netcheck::Target> targets;
  targets.reserve(std::min(call.a0.size(), net::netcheck::kMaxProbeTargets));
  for (auto& t : call.a0) {
    if (targets.size() == net::netcheck::kMaxProbeTargets) break;
    targets.push_back({t.id, t.url, t.steps, t.https_path, t.blob_path});
  }
  auto results = messenger::facade::net_check(std::move(targets));
  // Only a system that starts no thread gets here; the runtime answers a panic.
  if (!results) throw std::runtime_error(results.error());
  std::vector<NetTargetResult> out;
  out.reserve(results->size());
  for (const auto& r : *results) out.push_back(net_wire::target_result(r));
  return out;
}

std::expected<Unit, PlainError> body(netcheck_send_net_report& call) {
  auto sent = messenger::facade::send_net_report(call.a0, call.a1, call.a2);
  if (!sent) return std::unexpected(PlainError{std::move(sent.error())});
  return Unit{};
}

std::expected<std::string, NoError> body(netcheck_net_detect& call) {
  return messenger::facade::net_detect(call.a0, call.a1, call.a2);
}

std::expected<std::optional<ProbeList>, NoError> body(netcheck_fetch_probe_list& call) {
  auto list = messenger::facade::fetch_probe_list(call.a0, call.a1, call.a2);
  if (!list) return std::optional<ProbeList>();
  return std::optional<ProbeList>(net_wire::probe_list(std::move(*list)));
}

}  // namespace fn
}  // namespace orlind::ffi
