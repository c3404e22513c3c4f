#include "net/strategy/way.h"

#include <algorithm>

namespace orlind::net::strategy {
namespace {

void add(std::vector<Way>& ways, Way w) {
  if (std::find(ways.begin(), ways.end(), w) == ways.end()) ways.push_back(std::move(w));
}

}  // namespace

bool is_ip_literal(const std::string& host) {
  return IpAddress::parse(host).has_value();
}

PathSpec apply(const PathSpec& path, const Way& way) {
  PathSpec out = path.clone();
  if (way.port) out.port = *way.port;
  if (way.kind != WayKind::name && way.addr) out.addr = *way.addr;
  return out;
}

std::vector<Way> plan(const BasePath& base, std::optional<FailureKind> expected,
                      const PathMemory& memory) {
  const PathSpec& p = base.path;
  std::vector<Way> ways;
  if (memory.way) add(ways, *memory.way);

  std::vector<Way> by_addr;
  for (const auto& a : base.ips) {
    if (p.addr && *p.addr == a) continue;
    by_addr.push_back(Way{std::nullopt, WayKind::ip, a});
  }
  std::vector<Way> by_port;
  for (auto port : base.ports) {
    if (port == p.port || port == 0) continue;
    by_port.push_back(Way{port, WayKind::name, std::nullopt});
  }
  // A name that cannot be looked up gains nothing from the plain way first.
  const bool named = !p.addr && !is_ip_literal(p.host);

  auto add_all = [&ways](const std::vector<Way>& list) {
    for (const auto& w : list) add(ways, w);
  };
  const Way plain{};
  switch (expected.value_or(FailureKind::other)) {
    case FailureKind::dns:
    case FailureKind::dns_timeout:
      // Poisoned or blocked lookups: the known addresses go first.
      add_all(by_addr);
      add(ways, plain);
      add_all(by_port);
      break;
    case FailureKind::refused:
    case FailureKind::tcp_reset:
    case FailureKind::tcp_timeout:
    case FailureKind::tls_reset:
    case FailureKind::tls_timeout:
    case FailureKind::tls:
      // The address or port is filtered: other ports, then other addresses.
      add_all(by_port);
      add_all(by_addr);
      add(ways, plain);
      break;
    default:
      add(ways, plain);
      if (named) {
        add_all(by_addr);
        add_all(by_port);
      } else {
        add_all(by_port);
        add_all(by_addr);
      }
      break;
  }
  return ways;
}

std::vector<Way> extra_ways(const std::vector<Way>& planned, const std::vector<IpAddress>& resolved) {
  std::vector<IpAddress> known;
  for (const auto& w : planned) {
    if (w.kind != WayKind::name && w.addr) known.push_back(*w.addr);
  }
  std::vector<Way> out;
  for (const auto& a : resolved) {
    if (std::find(known.begin(), known.end(), a) != known.end()) continue;
    known.push_back(a);
    out.push_back(Way{std::nullopt, WayKind::doh, a});
  }
  return out;
}

}  // namespace orlind::net::strategy
