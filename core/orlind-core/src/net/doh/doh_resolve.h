#pragma once
// Name lookups over DNS-over-HTTPS (RFC 8484) at the configured public
// resolvers, for networks whose own resolver lies or is blocked.
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/path_spec.h"
#include "util/clock.h"

namespace orlind::net {
class DialState;
}

namespace orlind::net::strategy {

using Resolved = std::expected<std::vector<IpAddress>, std::string>;

// Good answers by lower-case name, kept by the dialling state of one
// messenger. Safe from any thread.
class DohCache {
 public:
  // The addresses stored for the name less than the cache lifetime ago.
  std::optional<std::vector<IpAddress>> find(const std::string& key, util::MonoTime now);
  void put(const std::string& key, util::MonoTime at, std::vector<IpAddress> addrs);
  // Empties the cache (a network change).
  void clear();

 private:
  struct Entry {
    util::MonoTime at;
    std::vector<IpAddress> addrs;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The host's IPv4 and IPv6 addresses. A good answer for the same name less
// than 600 s old comes from `cache`. A name that is not `doh::public_name`
// (loopback, local, an address in another spelling) is never sent. Failure
// texts: "bad name: " + name, "doh: not a public name: " + name,
// "doh: no address for " + name, "doh: no resolver", or another text
// beginning with "doh: " ("doh: HTTP 503", ...). The requests use the TLS
// client context of `state` (dial/http_agent.h) when one is given.
Resolved doh_resolve(std::string_view host, DohCache& cache,
                     const util::Clock& clock = util::system_clock(), DialState* state = nullptr);

// For a network where DNS-over-HTTPS is known to be blocked: fails at once.
Resolved doh_skipped(std::string_view host);

}  // namespace orlind::net::strategy
