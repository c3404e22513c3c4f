#pragma once
// Per-link counters of an endpoint set: connections made and failures by
// bucket. A link is a pushed node's identifier or a URL.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/failure_kind.h"

namespace orlind::net {

struct AddrStats {
  std::uint32_t established = 0;
  std::uint32_t dns = 0;  // dns, dns_timeout
  std::uint32_t tcp_reset = 0;  // refused, tcp_reset
  std::uint32_t tcp_timeout = 0;
  std::uint32_t tls = 0;  // tls_reset, tls
  std::uint32_t tls_timeout = 0;
  std::uint32_t http = 0;
  std::uint32_t ws = 0;
  std::uint32_t freeze16k = 0;
  std::uint32_t stall = 0;
  std::uint32_t hello = 0;
  std::uint32_t other = 0;

  // Adds one to the kind's bucket; false for the kinds that have none
  // (bad_address, paused).
  bool count(FailureKind kind);
  bool operator==(const AddrStats&) const = default;
};

class LinkStats {
 public:
  // The link's record, appended with zero counters when the link is new.
  AddrStats& addr(std::string_view link);
  const std::vector<std::pair<std::string, AddrStats>>& links() const { return links_; }

 private:
  std::vector<std::pair<std::string, AddrStats>> links_;
};

}  // namespace orlind::net
