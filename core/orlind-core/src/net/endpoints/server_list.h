#pragma once
// The signed server list and probe list: fetched from base URLs in turn, the
// signature checked against the caller's key, the payload read strictly and
// taken only when newer than what the caller holds. A document that fails any
// check changes nothing; every failure is an absent answer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "net/dial/http_agent.h"
#include "net/dial_state.h"
#include "net/endpoints/server_entry.h"
#include "net/netcheck/target.h"

namespace orlind::net::endpoints {

// Largest signed document read.
inline constexpr std::size_t kSignedMaxBytes = 65536;
inline constexpr std::chrono::seconds kListDeadline{15};

struct Payload {
  std::uint64_t version = 0;
  std::int64_t issued_at = 0;
  std::vector<ServerEntry> endpoints;
  std::vector<std::uint32_t> route_revoked;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("version", &Payload::version),
                        field("issued_at", &Payload::issued_at),
                        field("endpoints", &Payload::endpoints),
                        field("route_revoked", &Payload::route_revoked).defaulted());
  }
  // One JSON value (object or positional array), only white space after it.
  static std::expected<Payload, json::Error> from_json(std::string_view text) {
    return json::from_json<Payload>(text);
  }
};

// The usable entries in dialling order: URLs cleaned; only "https://" URLs of
// kind "direct" (or none) that have not expired at `now_s`; highest weight
// first (absent is 0), equal weights in document order.
std::vector<ServerEntry> usable_entries(std::vector<ServerEntry> entries, std::int64_t now_s);

struct AcceptedServers {
  std::uint64_t version = 0;
  std::int64_t issued_at = 0;
  std::vector<ServerEntry> entries;  // usable, in dialling order
};

// Applies a payload that verified and read to `servers`: its revocations
// first, then, only when its version is newer than `known` (unsigned), the
// dialling hints are replaced by its usable entries.
std::optional<AcceptedServers> accept_server_list(Payload payload, std::uint64_t known,
                                                  std::int64_t now_s, ServerDirectory& servers);

// Tries the base URLs in order, repeats included, until a document under
// `path` (e.g. "/v1/servers") is at most 64 KiB, verifies under `public_key`
// and its payload is taken by `reads`; false when no base URL gives one.
bool first_verified(const dial::HttpAgent& agent, const std::vector<std::string>& urls,
                    std::string_view path, std::string_view public_key,
                    const std::function<bool(std::string_view)>& reads);

// Agent settings of the list fetchers: a 15-second deadline per request,
// connections made with `state` (dial/http_agent.h).
dial::HttpAgent list_agent(DialState* state = nullptr);

// The whole fetch of the server list, over `agent`, at wall time `now_s`,
// applied to `servers`.
std::optional<AcceptedServers> fetch_server_list(const dial::HttpAgent& agent,
                                                 const std::vector<std::string>& urls,
                                                 std::string_view public_key,
                                                 std::int64_t known_version, std::int64_t now_s,
                                                 ServerDirectory& servers);

// The whole fetch of the probe list; nothing when it is not newer.
std::optional<netcheck::ProbeList> fetch_probe_list(const dial::HttpAgent& agent,
                                                    const std::vector<std::string>& urls,
                                                    std::string_view public_key,
                                                    std::int64_t known_version);

}  // namespace orlind::net::endpoints
