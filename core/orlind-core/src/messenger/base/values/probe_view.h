// The server probe's state as the application reads it, apart from the probing.
#pragma once

#include <cstdint>
#include <optional>

namespace orlind::messenger {

// Durations in whole milliseconds.
struct ProbeView {
  std::optional<std::uint32_t> rtt_ms;
  std::optional<std::uint32_t> age_ms;
  std::optional<std::uint32_t> waiting_ms;  // a probe was pending before this call
  std::uint32_t connects = 0;
};

}  // namespace orlind::messenger
