#pragma once
// Name lookups over DNS-over-HTTPS (RFC 8484) at the configured public
// resolvers, for networks whose own resolver lies or is blocked.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/path_spec.h"
#include "util/clock.h"

namespace orlind::net::strategy {

using Resolved = std::expected<std::vector<IpAddress>, std::string>;

// The host's IPv4 and IPv6 addresses. A good answer for the same name less
// than 600 s old comes from a process-wide cache. Failure texts: "bad name: "
// + name, "doh: no address for " + name, "doh: no resolver", or another
// text beginning with "doh: " ("doh: HTTP 503", ...).
Resolved doh_resolve(std::string_view host, const util::Clock& clock = util::system_clock());

// For a network where DNS-over-HTTPS is known to be blocked: fails at once.
Resolved doh_skipped(std::string_view host);

// Empties the cache (tests, and a network change).
void doh_cache_clear();

}  // namespace orlind::net::strategy
