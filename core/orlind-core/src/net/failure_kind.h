#pragma once
// Why a connection attempt failed, as recorded against a path. The numbers
// and names are stored, so they never change.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orlind::net {

enum class FailureKind : std::uint8_t {
  bad_address = 0,
  dns = 1,
  dns_timeout = 2,
  refused = 3,
  tcp_reset = 4,
  tcp_timeout = 5,
  tls_reset = 6,
  tls_timeout = 7,
  tls = 8,
  http = 9,
  ws = 10,
  freeze16k = 11,
  stall = 12,
  hello = 13,
  other = 14,
  paused = 15,
};

inline constexpr int kFailureKindCount = 16;

// The stored name of a kind ("bad_address", "dns", ...).
std::string_view failure_kind_name(FailureKind kind);
// The kind with this stored name, or nothing.
std::optional<FailureKind> failure_kind_from_name(std::string_view name);
// The kind with this code, or nothing for codes above 15.
std::optional<FailureKind> failure_kind_from_code(unsigned code);

}  // namespace orlind::net
