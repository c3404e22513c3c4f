#include "net/endpoints/server_list.h"

#include <algorithm>

#include "net/endpoints/signed.h"
#include "net/strategy/clean.h"

namespace orlind::net::endpoints {
namespace {

std::uint64_t known_of(std::int64_t v) {
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

}  // namespace

std::vector<ServerEntry> usable_entries(std::vector<ServerEntry> entries, std::int64_t now_s) {
  std::vector<ServerEntry> kept;
  for (auto& e : entries) {
    e.url = strategy::clean(e.url);
    if (e.url.size() < 8 || !e.url.starts_with("https://")) continue;
    if (e.kind && *e.kind != "direct") continue;
    if (e.expires && *e.expires <= now_s) continue;
    kept.push_back(std::move(e));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ServerEntry& a, const ServerEntry& b) {
    return a.weight.value_or(0) > b.weight.value_or(0);
  });
  return kept;
}

std::optional<AcceptedServers> accept_server_list(Payload payload, std::uint64_t known,
                                                  std::int64_t now_s, ServerDirectory& servers) {
  auto kept = usable_entries(std::move(payload.endpoints), now_s);
  // Revocations hold even for a list that is not newer.
  servers.revoked.add(payload.route_revoked);
  if (payload.version <= known) return std::nullopt;
  servers.hints.set(kept);
  return AcceptedServers{payload.version, payload.issued_at, std::move(kept)};
}

bool first_verified(const dial::HttpAgent& agent, const std::vector<std::string>& urls,
                    std::string_view path, std::string_view public_key,
                    const std::function<bool(std::string_view)>& reads) {
  for (const auto& raw : urls) {
    dial::HttpRequest req;
    req.url = strategy::clean(raw) + std::string(path);
    auto res = agent.send(req);
    if (!res || res->status() >= 400) continue;
    auto body = res->read_all(kSignedMaxBytes);
    if (!body) continue;
    auto payload = verify_signed(
        {reinterpret_cast<const std::uint8_t*>(body->data()), body->size()}, public_key);
    if (!payload) continue;
    const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
    if (reads(text)) return true;
  }
  return false;
}

dial::HttpAgent list_agent(DialState* state) {
  dial::HttpConfig config;
  config.state = state;
  config.connect_timeout = kListDeadline;
  config.overall_timeout = kListDeadline;
  return dial::http_agent(config, {});
}

std::optional<AcceptedServers> fetch_server_list(const dial::HttpAgent& agent,
                                                 const std::vector<std::string>& urls,
                                                 std::string_view public_key,
                                                 std::int64_t known_version, std::int64_t now_s,
                                                 ServerDirectory& servers) {
  std::optional<Payload> payload;
  const bool found =
      first_verified(agent, urls, "/v1/servers", public_key, [&](std::string_view text) {
        auto p = Payload::from_json(text);
        if (!p) return false;
        payload = std::move(*p);
        return true;
      });
  if (!found || !payload) return std::nullopt;
  return accept_server_list(std::move(*payload), known_of(known_version), now_s, servers);
}

std::optional<netcheck::ProbeList> fetch_probe_list(const dial::HttpAgent& agent,
                                                    const std::vector<std::string>& urls,
                                                    std::string_view public_key,
                                                    std::int64_t known_version) {
  std::optional<netcheck::ProbeList> list;
  const bool found =
      first_verified(agent, urls, "/v1/probes", public_key, [&](std::string_view text) {
        auto p = netcheck::ProbeList::from_json(text);
        if (!p) return false;
        list = std::move(*p);
        return true;
      });
  if (!found || !list || list->version <= known_of(known_version)) return std::nullopt;
  return list;
}

}  // namespace orlind::net::endpoints
