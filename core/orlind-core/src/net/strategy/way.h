#pragma once
// One step of a connection plan: dial the server by name, or at a fixed
// address, optionally on another port.
#include <cstdint>
#include <optional>
#include <vector>

#include "net/failure_kind.h"
#include "net/path_spec.h"

namespace orlind::net::strategy {

enum class WayKind : std::uint8_t { name = 0, ip = 1, doh = 2 };

struct Way {
  std::optional<std::uint16_t> port;
  WayKind kind = WayKind::name;
  std::optional<IpAddress> addr;  // set for `ip` and `doh`

  // No port override and kind `name`: the URL dialled as it stands.
  bool plain() const { return !port && kind == WayKind::name; }
  bool operator==(const Way&) const = default;
};

// True when the host is an IPv4 or IPv6 address literal.
bool is_ip_literal(const std::string& host);

// The path with the way applied: the port replaced by the override, the
// fixed address set for `ip` and `doh`.
PathSpec apply(const PathSpec& path, const Way& way);

// What is known about reaching one URL on the current network.
struct PathMemory {
  std::optional<Way> way;               // the way that worked last time
  std::optional<FailureKind> expected;  // the failure to expect
  bool doh_blocked = false;
  bool whitelist = false;
  std::optional<FailureKind> verdict;  // what the network check found
  bool operator==(const PathMemory&) const = default;
};

// The base path of a URL with what a connection hint adds to it.
struct BasePath {
  PathSpec path;
  bool pushed = false;              // the hint is a pushed node
  std::vector<IpAddress> ips;       // the hint's addresses, in order
  std::vector<std::uint16_t> ports; // the hint's other ports, in order
};

// The ways to attempt, in order: what worked last time, then the plain way
// and the hint's addresses and ports, ordered by the failure to expect.
std::vector<Way> plan(const BasePath& base, std::optional<FailureKind> expected,
                      const PathMemory& memory);

// The extra ways after a name lookup: one `doh` way per resolved address
// that no way of the plan names already (ways of kind `name` name none).
std::vector<Way> extra_ways(const std::vector<Way>& planned, const std::vector<IpAddress>& resolved);

}  // namespace orlind::net::strategy
