#include "net/endpoints/link_stats.h"

namespace orlind::net {
namespace {
void bump(std::uint32_t& c) {
  if (c != UINT32_MAX) ++c;
}
}  // namespace

bool AddrStats::count(FailureKind kind) {
  switch (kind) {
    case FailureKind::dns:
    case FailureKind::dns_timeout: bump(dns); return true;
    case FailureKind::refused:
    case FailureKind::tcp_reset: bump(tcp_reset); return true;
    case FailureKind::tcp_timeout: bump(tcp_timeout); return true;
    case FailureKind::tls_reset:
    case FailureKind::tls: bump(tls); return true;
    case FailureKind::tls_timeout: bump(tls_timeout); return true;
    case FailureKind::http: bump(http); return true;
    case FailureKind::ws: bump(ws); return true;
    case FailureKind::freeze16k: bump(freeze16k); return true;
    case FailureKind::stall: bump(stall); return true;
    case FailureKind::hello: bump(hello); return true;
    case FailureKind::other: bump(other); return true;
    case FailureKind::bad_address:
    case FailureKind::paused: return false;
  }
  return false;
}

AddrStats& LinkStats::addr(std::string_view link) {
  for (auto& [k, s] : links_) {
    if (k == link) return s;
  }
  links_.emplace_back(std::string(link), AddrStats{});
  return links_.back().second;
}

}  // namespace orlind::net
