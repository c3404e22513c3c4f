#pragma once
// Built-in settings of network access, kept in one place: trust anchors, the
// extra anchor a deployment (or the test service) may add, and size limits.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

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
