#pragma once
// Built-in settings of network access, kept in one place: trust anchors, the
// extra anchor a deployment (or the test service) may add, and size limits.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The CA bundle that is read into the library when it is built.
#define ORLIND_NET_CA_BUNDLE_PATH "/etc/ssl/certs/ca-certificates.crt"

namespace orlind::net::config {

// PEM text of the trust anchors built into the library.
std::string_view builtin_anchors_pem();

// An extra trust anchor (PEM, one or more certificates) accepted next to the
// built-in ones. Empty by default; the test service sets its own CA here.
void set_extra_anchor_pem(std::string pem);
std::string extra_anchor_pem();
// Raised every time the extra anchor changes, so cached TLS contexts rebuild.
unsigned anchors_generation();

// A public DNS-over-HTTPS resolver, reached at a fixed address so that no
// name lookup is needed to find it.
struct DohResolver {
  std::string name;     // server name checked in TLS and sent as Host
  std::string address;  // IP address to dial
  std::uint16_t port = 443;
};

// The resolvers asked in order; built-in defaults unless replaced (tests
// point them at their own endpoint).
std::vector<DohResolver> doh_resolvers();
void set_doh_resolvers(std::vector<DohResolver> resolvers);

// Time limits of one DNS-over-HTTPS request, and how long an answer is kept.
inline constexpr std::chrono::milliseconds kDohConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kDohRequestTimeout{8000};
inline constexpr std::chrono::seconds kDohCacheLifetime{600};
// Largest DNS answer read from a resolver.
inline constexpr std::size_t kDohMaxAnswerBytes = 65535;

// The attempt limiter: at most this many attempts per path within the window.
inline constexpr unsigned kLimiterMaxAttempts = 24;
inline constexpr std::chrono::seconds kLimiterWindow{60};

// Largest WebSocket message accepted from the server.
inline constexpr std::size_t kMaxServerMessageBytes = 16 * 1024 * 1024;
// Outgoing WebSocket messages are written in pieces of this size, so send
// progress is seen inside a large message.
inline constexpr std::size_t kWriteChunkBytes = 16 * 1024;
// How long closing a connection may wait for the close handshake.
inline constexpr std::chrono::milliseconds kCloseWait{500};
// Largest HTTP response header the agent accepts.
inline constexpr std::size_t kMaxHttpHeaderBytes = 64 * 1024;

}  // namespace orlind::net::config

namespace orlind::net::config {

// Control hosts of the network detection when the probe list names none: two
// well-known domestic and two well-known foreign web hosts that answer TLS on
// port 443; the first foreign one is also the neutral TLS server name.
struct ControlHosts {
  std::vector<std::string> home;
  std::vector<std::string> foreign;
};
const ControlHosts& builtin_control_hosts();

}  // namespace orlind::net::config
