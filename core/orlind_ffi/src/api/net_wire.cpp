/*
 * Builds interface records from core results, field by field. Target results and accepted servers
 * are read by reference and copied, while a probe list is taken by value so its targets' fields
 * can be moved out. Both lists send their version through one clamp, so a huge unsigned version
 * cannot turn negative.
 */
#include "api/net_wire.h"

#include <algorithm>
#include <limits>

namespace orlind::ffi {
namespace net_wire {
namespace {

// A plain cast would turn 4294967296 into 0; taking the minimum first gives 4294967295.
std::uint32_t saturate32(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::int64_t clamp_version(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(
      v, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace

NetTargetResult target_result(const net::netcheck::TargetResult& r) {
  NetTargetResult out{r.id, r.url, {}, saturate32(r.blob_bytes)};
  out.steps.reserve(r.steps.size());
  for (const auto& s : r.steps) {
    // Step and outcome cross by numeric value, so both pairs of enumerations must keep matching
    // numbers.
    out.steps.push_back(
        {static_cast<NetStep>(s.step), static_cast<NetOutcome>(s.outcome), s.ms, s.detail});
  }
  return out;
}

ServerList server_list(const net::endpoints::AcceptedServers& accepted) {
  ServerList out{clamp_version(accepted.version), accepted.issued_at, {}, {}};
  for (const auto& e : accepted.entries) out.urls.push_back(e.url);
  out.hints = messenger::facade::server_entries_json(accepted.entries);
  return out;
}

ProbeList probe_list(net::netcheck::ProbeList list) {
  ProbeList out{clamp_version(list.version), list.issued_at, {}, {}};
  for (auto& t : list.targets) {
    out.targets.push_back({std::move(t.id), std::move(t.url), std::move(t.steps),
                           std::move(t.https_path), std::move(t.blob_path)});
  }
  if (list.detect) out.detect = list.detect->to_json();
  return out;
}

}  // namespace net_wire

}  // namespace orlind::ffi
