#pragma once
// How to reach one server: host, port, TLS, the name checked in TLS, an
// optional fixed address, and the WebSocket request path.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/dial_error.h"
#include "net/ip_address.h"

namespace orlind::util {
class Crew;
}
namespace orlind::net::dial {
class Pins;
}

namespace orlind::net {

// Looks a host name up; used on a separate thread with a time limit.
using SystemResolver =
    std::function<std::expected<std::vector<IpAddress>, std::string>(const std::string& host)>;

struct PathSpec {
  std::string host;  // without the brackets of an IPv6 literal
  std::uint16_t port = 0;
  bool tls = false;
  // Sent in the TLS handshake and checked against the certificate; the host
  // unless a copy replaces it.
  std::string server_name;
  // Takes the place of name resolution when set.
  std::optional<IpAddress> addr;
  // The URL's own path: no query or fragment, no trailing "/"; may be empty.
  std::string base_path;
  // Request target of the WebSocket upgrade.
  std::string ws_path;
  // Set when the path leads to a pushed node.
  bool pushed = false;

  // Parses "https://", "wss://" (TLS), "http://" or "ws://" URLs; white space
  // around the text is ignored. The error is the reason, for "bad server url: ".
  static std::expected<PathSpec, std::string> from_url(std::string_view url);

  PathSpec clone() const { return *this; }

  // Host and port as written in a URL or a Host header: an IPv6 host in
  // brackets, the port left out when it is the scheme's default.
  std::string authority() const;

  // The addresses to connect to, each with this path's port; a host name that
  // `pins` holds goes to its pinned addresses. A name lookup cannot be
  // cancelled: when it outlasts the limit its thread goes to `background`, or
  // without one the call waits for the lookup to end (and still reports the
  // time-out).
  std::expected<std::vector<TcpEndpoint>, DialError> resolve(
      std::chrono::milliseconds limit, util::Crew* background = nullptr,
      const dial::Pins* pins = nullptr) const;
  std::expected<std::vector<TcpEndpoint>, DialError> resolve_with(
      std::chrono::milliseconds limit, SystemResolver resolver, util::Crew* background = nullptr,
      const dial::Pins* pins = nullptr) const;

  bool operator==(const PathSpec&) const = default;
};

// The operating system's resolver (getaddrinfo), blocking.
std::expected<std::vector<IpAddress>, std::string> system_resolve(const std::string& host);

// True when the host is "localhost", a 127.x.x.x address or the IPv6 loopback.
bool is_loopback_host(std::string_view host);

}  // namespace orlind::net
