// The link statistics that the engine gathered since the last call, as compact
// JSON (keys in byte order), handed over and cleared in one step under the
// endpoint lock. Own server URLs appear by their authority only: neither the
// scheme nor a path leaves the core.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "api/bodies.h"
#include "api/messenger_handle.h"
#include "messenger/shared.h"

namespace orlind::ffi {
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
  for (const auto& [reason, n] : counts) {
    if (n > 0) fails[reason] = n;
  }
  return fails;
}

}  // namespace

namespace fn {

std::expected<std::string, NoError> body(Messenger_take_link_stats_json& call) {
  net::LinkStats stats;
  std::uint32_t freezes = 0;
  std::uint32_t switches = 0;
  {
    auto endpoints = call.self->shared->endpoints();
    stats = std::exchange(endpoints->stats, {});
    freezes = std::exchange(endpoints->freezes, 0);
    switches = std::exchange(endpoints->switches, 0);
  }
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

}  // namespace fn
}  // namespace orlind::ffi
