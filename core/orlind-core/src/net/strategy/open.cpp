#include "net/strategy/open.h"

#include "net/dial_state.h"
#include "net/strategy/hints.h"
#include "util/expected.h"

namespace orlind::net::strategy {
namespace {

// Failures a lookup elsewhere may get round: name, address and TLS trouble,
// not what the server itself answered.
bool worth_other_addresses(const TransportError& e) {
  if (!e.dial) return false;
  const auto k = static_cast<unsigned>(e.dial->failure_kind());
  return k >= static_cast<unsigned>(FailureKind::dns) && k <= static_cast<unsigned>(FailureKind::tls);
}

std::vector<PathSpec> paths_for(const PathSpec& base, const std::vector<Way>& ways) {
  std::vector<PathSpec> out;
  for (const auto& w : ways) out.push_back(apply(base, w));
  return out;
}

}  // namespace

std::size_t pick_failure(const std::vector<Way>& ways, const RaceFailures& failures) {
  for (std::size_t k = 0; k < failures.size(); ++k) {
    const std::size_t i = failures[k].first;
    if (i < ways.size() && ways[i].plain()) return k;
  }
  return 0;
}

std::expected<Opened, TransportError> open(std::string_view url, const PathMemory& memory,
                                           const Resolver& resolver, const AttemptSetting& setting) {
  auto base = base_path(url, setting.state ? setting.state->hint_for(url) : std::nullopt);
  ORLIND_TRY_MAP(TransportError::bad_url, base);
  AttemptSetting s = setting;
  s.pushed = setting.pushed || base->pushed;

  const std::vector<Way> ways = plan(*base, memory.expected, memory);
  const auto paths = paths_for(base->path, ways);
  auto won = race(paths, s);
  if (won) return Opened{std::move(won->connection), ways[won->index], paths[won->index], base->path};
  const auto& failures = won.error();
  if (failures.empty()) return std::unexpected(TransportError::connect_failed("no way to try"));
  const std::size_t picked = pick_failure(ways, failures);
  TransportError error = failures[picked].second;
  const std::size_t way_index = failures[picked].first;

  const bool plain = way_index < ways.size() && ways[way_index].plain();
  if (!plain || !worth_other_addresses(error) || base->path.addr || is_ip_literal(base->path.host) ||
      !resolver) {
    return std::unexpected(std::move(error));
  }
  auto addrs = resolver(base->path.host);
  if (!addrs) return std::unexpected(std::move(error));
  const std::vector<Way> extra = extra_ways(ways, *addrs);
  if (extra.empty()) return std::unexpected(std::move(error));
  const auto extra_paths = paths_for(base->path, extra);
  auto second = race(extra_paths, s);
  if (!second) return std::unexpected(std::move(error));
  return Opened{std::move(second->connection), extra[second->index], extra_paths[second->index],
                base->path};
}

}  // namespace orlind::net::strategy
