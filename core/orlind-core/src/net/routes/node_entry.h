#pragma once
// The data of one node entry of a route record, and the server entry made of it.
//
// Layout (every integer big-endian; the entry's length byte is not part of it):
//   0       1   format version; only 1 is read, any other entry is skipped whole
//   1       6   handle
//   7       4   expiry time, seconds since the Unix epoch
//   11      1   flags: bit 0 set = TLS; every other bit must be clear
//   12      1   address family: 4 or 6
//   13      4|16 the address
//   +0      2   port, not 0
//   +2      1   name length n (0: none; the address stands in the URL)
//   +3      n   host name: sent in TLS and used in the URL
//   +3+n    1   WebSocket path length m (0: "/v1/ws")
//   +4+n    m   WebSocket path, starting with "/"
// and nothing after it. A version-1 entry that breaks any rule is malformed.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "net/endpoints/server_entry.h"

namespace orlind::net::routes {

struct PushedNode {
  endpoints::ServerEntry entry;  // url, ips, port, sni, host, ws_path, expires
  std::array<std::uint8_t, 6> handle{};
  std::uint32_t expires = 0;  // seconds
};

struct SkippedEntry {};
struct MalformedEntry {};
using ParsedNode = std::variant<SkippedEntry, MalformedEntry, PushedNode>;

ParsedNode parse_node(std::span<const std::uint8_t> data);

// The writer's side, for the service that pushes routes and for tests. `address` is an
// IPv4 or IPv6 literal; `name` and `ws_path` may be empty. Empty when the fields cannot
// form an entry.
std::vector<std::uint8_t> encode_node(const std::array<std::uint8_t, 6>& handle,
                                      std::uint32_t expires, bool tls, const std::string& address,
                                      std::uint16_t port, const std::string& name,
                                      const std::string& ws_path);

// Lowercase hexadecimal, two digits a byte.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace orlind::net::routes
