#pragma once
// The network-check probe of one target: name resolution, TCP, TLS, then the
// HTTP, WebSocket and download checks the target asks for. Every failure is
// result data; nothing here reports an error of its own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "net/dial_error.h"
#include "net/netcheck/target.h"
#include "net/path_spec.h"

namespace orlind::net::netcheck {

enum class Step { dns, tcp, tls, https, ws, blob };
enum class Outcome { ok, failed, timeout, stalled, skipped };

struct StepResult {
  Step step = Step::dns;
  Outcome outcome = Outcome::ok;
  std::uint32_t ms = 0;
  std::string detail;
  bool operator==(const StepResult&) const = default;
};

struct TargetResult {
  std::string id;
  std::string url;
  std::vector<StepResult> steps;
  std::uint64_t blob_bytes = 0;
  bool failed_early = false;  // a connection step (dns, tcp, tls) failed
};

struct ProbeTimeouts {
  std::chrono::milliseconds step{5000};
  std::chrono::milliseconds stall{4000};
  std::chrono::milliseconds blob{12000};
};

// At most this many targets are probed at once; later ones are not probed.
inline constexpr std::size_t kMaxProbeTargets = 12;

using MonoInstant = std::chrono::steady_clock::time_point;

struct Recorder {
  // Appends one step result timed from `start` (0 for a skipped step).
  static void add(TargetResult& result, Step step, MonoInstant start, Outcome outcome,
                  std::string detail = {});
};

// `timeout` for the time-out categories, else `failed` with the first 120
// characters of the error's text.
std::pair<Outcome, std::string> dial_fail(const DialError& error);

// Probes the target over `path_spec` (a copy pinned to an address skips name
// resolution), adding to `result`.
TargetResult probe_on(const Target& target, const PathSpec& path_spec,
                      const ProbeTimeouts& timeouts, TargetResult result);

// Parses the target's URL and probes it; an unparsable URL is one failed
// `dns` step with "bad url".
TargetResult probe_one(const Target& target, const ProbeTimeouts& timeouts);

// The first twelve targets, each on its own thread, results in target order. A
// thread that ends without a result gives the target's id and url alone. Fails
// only when no thread could be started.
std::expected<std::vector<TargetResult>, std::string> probe_all(const std::vector<Target>& targets,
                                                                const ProbeTimeouts& timeouts);

}  // namespace orlind::net::netcheck
