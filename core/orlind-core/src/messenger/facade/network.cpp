/*
 * Passes network changes, probe requests and detection results from callers into the messenger's
 * shared state and holders, and hands link statistics out as JSON. The setters and the manifest
 * fetch first store the new value, then post a command, so the engine finds the state already
 * updated when it handles the post. They post only when the helper reports a change, while a probe
 * request is posted on each call. Post results are dropped on purpose: after the engine has ended,
 * the stored value stays and nobody is told.
 */
#include "messenger/facade/network.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/network_state.h"

namespace orlind::messenger::facade {
namespace {

constexpr std::size_t max_addresses = 12;

std::string address_id(std::string_view link) {
  if (link.starts_with("rt:")) return std::string(link);
  auto scheme = link.find("://");
  auto rest = scheme == std::string_view::npos ? link : link.substr(scheme + 3);
  return "own:" + std::string(rest.substr(0, rest.find('/')));
}

nlohmann::json fails_of(const net::AddrStats& s) {
  auto fails = nlohmann::json::object();
  const std::pair<const char*, std::uint32_t> counts[] = {{"dns", s.dns},
                                                          {"tcp_reset", s.tcp_reset},
                                                          {"tcp_timeout", s.tcp_timeout},
                                                          {"tls", s.tls},
                                                          {"tls_timeout", s.tls_timeout},
                                                          {"http", s.http},
                                                          {"ws", s.ws},
                                                          {"freeze16k", s.freeze16k},
                                                          {"stall", s.stall},
                                                          {"hello", s.hello},
                                                          {"other", s.other}};
  // Reasons with a zero count are left out, so a link that never failed reports an empty object.
  for (const auto& [reason, n] : counts) {
    if (n > 0) fails[reason] = n;
  }
  return fails;
}

}  // namespace

void set_network_id(Messenger& m, std::string_view raw) {
  if (auto changed = change_network_id(MessengerParts::holders(m).network, raw))
    (void)m.post(std::move(*changed));
}

void set_network_type(Messenger& m, std::uint8_t type) {
  if (auto changed =
          change_network_type(MessengerParts::holders(m).network, *MessengerParts::shared(m),
                              MessengerParts::media(m), type))
    (void)m.post(*changed);
}

std::expected<std::vector<std::string>, MessengerError> note_detect(Messenger& m,
                                                                    std::string_view base_url,
                                                                    std::string_view detect_json) {
  return messenger::note_detect(*MessengerParts::shared(m), MessengerParts::holders(m).network,
                                base_url, detect_json);
}

ProbeView probe_server(Messenger& m) {
  // The view is taken before the command is posted, so the caller gets the state at the start of
  // the probe and not its result.
  const auto view = start_probe(*MessengerParts::shared(m), MessengerParts::holders(m).probe);
  (void)m.post(commands::ProbeServer{});
  return view;
}

std::optional<std::string> fetch_release_manifest(Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  // The payload goes back to the caller whether or not a route was taken from it; the engine is
  // woken for a new route only.
  auto payload = messenger::fetch_release_manifest(shared);
  if (payload && take_manifest_route(shared, MessengerParts::holders(m).routes, *payload))
    (void)m.post(commands::RouteReceived{});
  return payload;
}

std::string take_link_stats_json(Messenger& m) {
  net::LinkStats stats;
  std::uint32_t freezes = 0;
  std::uint32_t switches = 0;
  {
    // The endpoints handle lives for this block alone: the three values are swapped out under one
    // handle, so they belong to the same period, and the JSON is built after it is released.
    auto endpoints = MessengerParts::shared(m)->endpoints();
    stats = std::exchange(endpoints->stats, {});
    freezes = std::exchange(endpoints->freezes, 0);
    switches = std::exchange(endpoints->switches, 0);
  }
  // A freeze or switch count is enough for a report, which then carries an empty "addrs" array.
  if (stats.links().empty() && freezes == 0 && switches == 0) return std::string();
  auto addrs = nlohmann::json::array();
  for (const auto& [link, s] : stats.links()) {
    if (addrs.size() == max_addresses) break;
    addrs.push_back({{"fails", fails_of(s)}, {"id", address_id(link)}, {"ok", s.established}});
  }
  nlohmann::json out = {{"addrs", std::move(addrs)}, {"freezes", freezes}, {"switches", switches}};
  // nlohmann's objects keep their keys sorted; texts that are not UTF-8 are repaired
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orlind::messenger::facade
