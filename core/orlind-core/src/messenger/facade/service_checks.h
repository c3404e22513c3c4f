// What the call interface asks of the network before or beside any messenger: the network
// check of probe targets, the report upload, the network detection, the signed server and
// probe lists, the release manifest and the dialling hints. The lists' records are the net
// layer's own plain structs (net/endpoints/server_list.h, net/netcheck/probe.h).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoints/server_list.h"
#include "net/netcheck/probe.h"

namespace orlind::messenger::facade {

// At most kMaxProbeTargets targets are probed, the rest dropped; the failure is that of a
// system that starts no thread.
std::expected<std::vector<net::netcheck::TargetResult>, std::string> net_check(
    std::vector<net::netcheck::Target> targets);
// The failure's text.
std::expected<void, std::string> send_net_report(const std::vector<std::string>& urls,
                                                 std::string_view device_token,
                                                 std::string_view report);
std::string net_detect(std::string_view target_url, std::string_view settings, bool suspect);

// None on any failure.
std::optional<net::netcheck::ProbeList> fetch_probe_list(const std::vector<std::string>& urls,
                                                         std::string_view public_key,
                                                         std::int64_t known_version);
// At the wall clock's time.
std::optional<net::endpoints::AcceptedServers> fetch_server_list(
    const std::vector<std::string>& urls, std::string_view public_key, std::int64_t known_version);
std::optional<std::string> fetch_release_manifest(const std::vector<std::string>& bases);

// The server entries as the JSON the dialling hints are given in.
std::string server_entries_json(const std::vector<net::endpoints::ServerEntry>& entries);
// Blank text clears the dialling hints; a JSON array of server entries replaces them;
// anything else answers false and changes nothing.
bool set_server_hints(std::string_view hints_json);

}  // namespace orlind::messenger::facade
