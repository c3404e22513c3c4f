// The network check, the report upload, the network detection and the probe
// list: free functions of the call interface, run on the asynchronous runtime.
// None keeps anything between calls.

#include <algorithm>
#include <limits>

#include "account/net_report.h"
#include "api/bodies.h"
#include "net/detect/detect.h"
#include "net/endpoints/server_list.h"
#include "net/netcheck/probe.h"

namespace orlind::ffi::fn {
namespace {

std::uint32_t saturate32(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::int64_t clamp_version(std::uint64_t v) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(v, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

NetTargetResult to_wire(const net::netcheck::TargetResult& r) {
  NetTargetResult out{r.id, r.url, {}, saturate32(r.blob_bytes)};
  out.steps.reserve(r.steps.size());
  for (const auto& s : r.steps) {
    out.steps.push_back({static_cast<NetStep>(s.step), static_cast<NetOutcome>(s.outcome), s.ms, s.detail});
  }
  return out;
}

}  // namespace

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
  for (const auto& r : *results) out.push_back(to_wire(r));
  return out;
}

std::expected<Unit, PlainError> body(netcheck_send_net_report& call) {
  auto sent = account::send_net_report(call.a0, call.a1, call.a2);
  if (!sent) return std::unexpected(PlainError{sent.error().text()});
  return Unit{};
}

std::expected<std::string, NoError> body(netcheck_net_detect& call) {
  return net::detect::detect_json(call.a0, call.a1, call.a2);
}

std::expected<std::optional<ProbeList>, NoError> body(netcheck_fetch_probe_list& call) {
  auto list = net::endpoints::fetch_probe_list(net::endpoints::list_agent(), call.a0, call.a1, call.a2);
  if (!list) return std::optional<ProbeList>();
  ProbeList out{clamp_version(list->version), list->issued_at, {}, {}};
  for (auto& t : list->targets) {
    out.targets.push_back({std::move(t.id), std::move(t.url), std::move(t.steps), std::move(t.https_path),
                           std::move(t.blob_path)});
  }
  if (list->detect) out.detect = list->detect->to_json();
  return std::optional<ProbeList>(std::move(out));
}

}  // namespace orlind::ffi::fn
