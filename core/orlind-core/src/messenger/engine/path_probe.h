#pragma once
// The health checks of a path-probe pass: each target is asked "/healthz" three times
// over the exact path the engine would dial, and the median time is its sample. Runs on a
// short-lived thread of the dialling state; shares nothing with the engine but its
// targets and the channel of the results.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/path_spec.h"
#include "net/strategy/limiter.h"

namespace orlind::net {
class DialState;
}

namespace orlind::messenger {

struct ProbeTarget {
  std::string url;     // as the endpoint set holds it
  net::PathSpec path;  // the path the engine would dial
};

struct ProbeSample {
  std::string url;
  std::optional<std::chrono::nanoseconds> rtt;  // median of three checks; none on a failure
  std::optional<std::uint8_t> load;             // 0..100, the last valid figure
  bool skipped = false;                         // the limiter refused the target
};

// Runs the checks of a pass, at most 4 targets, with the TLS context of `state` when one is
// given (it must outlive the pass).
using ProbeRunner = std::function<std::vector<ProbeSample>(const std::vector<ProbeTarget>&)>;
std::vector<ProbeSample> probe_targets(const std::vector<ProbeTarget>& targets,
                                       net::strategy::Limiter& limiter,
                                       net::DialState* state = nullptr);

// The load figure of an "x-orlind-load" value: visible ASCII or tabs only; trimmed, an
// optional "+" and decimal digits, at most 100.
std::optional<std::uint8_t> parse_load(std::string_view value);

}  // namespace orlind::messenger
