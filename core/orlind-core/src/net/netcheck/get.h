#pragma once
// The network check's plain GET over a connection it already opened, with
// its own time limits, reporting how the answer ended rather than failing.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/dial/stream.h"

namespace orlind::net::netcheck {

struct GetOutcome {
  std::optional<unsigned> status;  // set once a status line came
  bool complete = false;           // the whole body came
  bool closed_early = false;       // the peer closed before the answer was complete
  bool stalled = false;            // a read waited the read time limit without data
  bool timed_out = false;          // the deadline passed
  std::string error;               // any other failure, or empty
  std::uint64_t bytes = 0;         // bytes received on the connection
};

inline constexpr std::size_t kGetHeaderLimit = 16384;

// Sends "GET <path> HTTP/1.1" with the check's headers and reads the answer;
// each read waits at most the smaller of `read_limit` and the time left to
// `deadline`.
GetOutcome get(dial::Stream& stream, std::string_view path, std::string_view host,
               std::chrono::milliseconds read_limit, dial::Deadline deadline);

// The request path that places `path` under the base path of `base_url`.
std::string under_base(std::string_view base_url, std::string_view path);

}  // namespace orlind::net::netcheck
