#pragma once
// The live WebSocket session with the service: one client frame or server
// frame per binary message.
// The connection owns its I/O context and is driven from the calling thread:
// `send` queues and pushes without waiting for the peer, `recv` waits at most
// the poll time-out and keeps its read outstanding across calls, so a frame
// that is half read when the time-out passes is finished by the next call.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "net/dial/stream.h"
#include "net/path_spec.h"
#include "net/transport_error.h"
#include "util/clock.h"

namespace orlind::v1 {
class ClientFrame;
class ServerFrame;
}  // namespace orlind::v1

namespace orlind::net {

struct ConnectOptions {
  // One deadline over resolution, TCP, TLS and the upgrade.
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds poll{200};
  // Measures send progress for `stalled`; the system clock when null. Must
  // outlive the connection.
  const util::Clock* clock = nullptr;
  // Tests only: the peer address that decides whether a token may go over a
  // plain link, in place of the socket's own (so "another host" needs no traffic).
  std::optional<IpAddress> peer_seen_as;
};

class Connection {
 public:
  struct Impl;
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Resolves and dials the path, runs TLS when the path asks for it, and
  // upgrades to a WebSocket on the path's `ws_path`.
  static std::expected<Connection, TransportError> open(const PathSpec& path_spec,
                                                        const ConnectOptions& options);
  // Upgrades an already connected stream (TLS done when the path has TLS).
  static std::expected<Connection, TransportError> upgrade(dial::Stream stream,
                                                           const PathSpec& path_spec,
                                                           const ConnectOptions& options);

  // Encodes the frame and queues it as one binary message. A frame that
  // carries a token is refused with the insecure error unless `token_safe`.
  std::expected<void, TransportError> send(const v1::ClientFrame& frame);
  // One decoded server frame, nothing when the poll time-out passed, or an
  // error ("malformed server frame: " for bytes that do not decode).
  std::expected<std::optional<v1::ServerFrame>, TransportError> recv();
  // The same for a frame that has arrived whole already: nothing at once otherwise.
  std::expected<std::optional<v1::ServerFrame>, TransportError> recv_ready();

  // The same at the level of whole binary messages.
  std::expected<void, TransportError> send_message(std::span<const std::uint8_t> message);
  std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> recv_message();

  // Safe to call from any thread, also after the connection is gone: makes the
  // `recv` that waits now, or else the next one, return nothing at once, so
  // the caller can look at other work without waiting out the poll time-out.
  std::function<void()> waker() const;

  std::expected<void, TransportError> set_poll(std::chrono::milliseconds poll);
  std::chrono::milliseconds poll() const;

  // True when outgoing data has waited without send progress for longer than `d`.
  bool stalled(std::chrono::milliseconds d) const;
  // Bytes queued and not yet written to the socket.
  std::size_t pending_bytes() const;

  // True when a token may go over this connection: TLS, or a loopback peer.
  bool token_safe() const;

  // Closes with a bounded wait for the close handshake; failures are ignored.
  void close();

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orlind::net
