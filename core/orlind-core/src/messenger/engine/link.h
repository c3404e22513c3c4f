#pragma once
// The live session as the engine drives it. The WebSocket connection is the
// real one; tests script their own.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "net/connection.h"
#include "net/transport_error.h"

namespace orlind::v1 {
class ClientFrame;
class ServerFrame;
}  // namespace orlind::v1

namespace orlind::messenger {

class Link {
 public:
  virtual ~Link() = default;
  virtual std::expected<void, net::TransportError> send(const v1::ClientFrame& frame) = 0;
  // One frame, nothing when the poll time-out passed, or an error.
  virtual std::expected<std::optional<v1::ServerFrame>, net::TransportError> recv() = 0;
  // A frame that has arrived already, without waiting; nothing when none has (and always
  // nothing from a link that cannot tell).
  virtual std::expected<std::optional<v1::ServerFrame>, net::TransportError> recv_ready();
  virtual std::expected<void, net::TransportError> set_poll(std::chrono::milliseconds poll) = 0;
  virtual bool stalled(std::chrono::milliseconds d) const = 0;
  // True when a token may go over this link: TLS, or a peer on this machine.
  virtual bool token_safe() const = 0;
  virtual void close() = 0;
  // Ends a `recv` that waits (or the next one) at once, from any thread; none
  // when the link's `recv` never blocks.
  virtual std::function<void()> waker() { return {}; }
};

// The network layer's connection behind the engine's interface.
class ConnectionLink final : public Link {
 public:
  explicit ConnectionLink(net::Connection connection) : connection_(std::move(connection)) {}
  std::expected<void, net::TransportError> send(const v1::ClientFrame& frame) override;
  std::expected<std::optional<v1::ServerFrame>, net::TransportError> recv() override;
  std::expected<std::optional<v1::ServerFrame>, net::TransportError> recv_ready() override;
  std::expected<void, net::TransportError> set_poll(std::chrono::milliseconds poll) override;
  bool stalled(std::chrono::milliseconds d) const override;
  bool token_safe() const override;
  void close() override;
  std::function<void()> waker() override;

 private:
  net::Connection connection_;
};

}  // namespace orlind::messenger
