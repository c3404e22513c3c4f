#pragma once
// The open step of dialling: plan the ways to one URL, race them, and when
// the plain way failed at the name, address, or TLS level, race once more at
// the addresses a DNS-over-HTTPS lookup gives.
#include <expected>
#include <functional>
#include <string_view>

#include "net/connection.h"
#include "net/doh/doh_resolve.h"
#include "net/strategy/race.h"
#include "net/strategy/way.h"

namespace orlind::net::strategy {

struct Opened {
  Connection connection;
  Way way;          // of the winning attempt
  PathSpec worked;  // the path that opened
  PathSpec base;    // the URL's base path
};

using Resolver = std::function<Resolved(std::string_view host)>;

// The failure to report of a race that failed: the first one, in attempt
// order, whose way is plain; else the first one.
std::size_t pick_failure(const std::vector<Way>& ways, const RaceFailures& failures);

std::expected<Opened, TransportError> open(std::string_view url, const PathMemory& memory,
                                           const Resolver& resolver, const AttemptSetting& setting);

}  // namespace orlind::net::strategy
