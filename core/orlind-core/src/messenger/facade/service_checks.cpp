/*
 * These functions reach the network without a messenger handle. The detection, the list fetches,
 * the release manifest and the hints all use the dialling state that free_dial_state() returns, so
 * hints set through set_server_hints land in the state later calls are given. net_check and
 * send_net_report pass no such state. Failures leave as a text, an empty optional or false, so
 * callers need no error type of the net layer.
 */
#include "messenger/facade/service_checks.h"

#include <algorithm>
#include <chrono>

#include "account/net_report.h"
#include "messenger/facade/free_state.h"
#include "net/detect/detect.h"
#include "net/endpoints/fetch_manifest.h"
#include "net/endpoints/server_entry.h"
#include "net/strategy/hints.h"
#include "util/utf8.h"

namespace orlind::messenger::facade {
namespace {

// A clock set before 1970 gives 0, so the time handed to the server list fetch is never negative.
std::int64_t now_s() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : s;
}

}  // namespace

std::expected<std::vector<net::netcheck::TargetResult>, std::string> net_check(
    std::vector<net::netcheck::Target> targets) {
  // The cut comes before any probing and keeps the first targets in the caller's order.
  if (targets.size() > net::netcheck::kMaxProbeTargets)
    targets.resize(net::netcheck::kMaxProbeTargets);
  return net::netcheck::probe_all(targets, net::netcheck::ProbeTimeouts{});
}

std::expected<void, std::string> send_net_report(const std::vector<std::string>& urls,
                                                 std::string_view device_token,
                                                 std::string_view report) {
  auto sent = account::send_net_report(urls, device_token, report);
  // Only the error's text crosses this boundary; its type is left behind.
  if (!sent) return std::unexpected(sent.error().text());
  return {};
}

std::string net_detect(std::string_view target_url, std::string_view settings, bool suspect) {
  return net::detect::detect_json(target_url, settings, suspect, free_dial_state());
}

std::optional<net::netcheck::ProbeList> fetch_probe_list(const std::vector<std::string>& urls,
                                                         std::string_view public_key,
                                                         std::int64_t known_version) {
  return net::endpoints::fetch_probe_list(net::endpoints::list_agent(&free_dial_state()), urls,
                                          public_key, known_version);
}

std::optional<net::endpoints::AcceptedServers> fetch_server_list(
    const std::vector<std::string>& urls, std::string_view public_key, std::int64_t known_version) {
  // One reference serves both the agent that dials and the server records passed last, so both
  // belong to the same state.
  auto& state = free_dial_state();
  return net::endpoints::fetch_server_list(net::endpoints::list_agent(&state), urls, public_key,
                                           known_version, now_s(), state.servers());
}

std::optional<std::string> fetch_release_manifest(const std::vector<std::string>& bases) {
  return net::endpoints::fetch_manifest(bases, std::nullopt, &free_dial_state());
}

std::string server_entries_json(const std::vector<net::endpoints::ServerEntry>& entries) {
  return net::endpoints::server_entries_to_json(entries);
}

bool set_server_hints(std::string_view hints_json) {
  // White space alone counts as blank and returns before the parser sees it.
  if (util::trim_white_space(hints_json).empty()) {
    free_dial_state().servers().hints.set({});
    return true;
  }
  auto entries = net::endpoints::server_entries_from_json(hints_json);
  // The text is parsed in full before the hints are touched, so a bad one leaves the earlier hints
  // in force.
  if (!entries) return false;
  free_dial_state().servers().hints.set(std::move(*entries));
  return true;
}

}  // namespace orlind::messenger::facade
