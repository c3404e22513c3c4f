#include "net/failure_kind.h"

#include <array>

namespace orlind::net {
namespace {
constexpr std::array<std::string_view, kFailureKindCount> kNames = {
    "bad_address", "dns", "dns_timeout", "refused", "tcp_reset", "tcp_timeout",
    "tls_reset",   "tls_timeout", "tls", "http", "ws", "freeze16k",
    "stall",       "hello",       "other", "paused",
};
}  // namespace

std::string_view failure_kind_name(FailureKind kind) {
  return kNames[static_cast<std::size_t>(kind)];
}

std::optional<FailureKind> failure_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<FailureKind>(i);
  }
  return std::nullopt;
}

std::optional<FailureKind> failure_kind_from_code(unsigned code) {
  if (code >= kFailureKindCount) return std::nullopt;
  return static_cast<FailureKind>(code);
}

}  // namespace orlind::net
