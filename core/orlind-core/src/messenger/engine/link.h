#pragma once
// The live session as the engine drives it. The WebSocket connection is the
// real one; tests script their own.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "frames.pb.h"
#include "net/connection.h"
#include "net/transport_error.h"

namespace orlind::messenger {

class Link {
 public:
  virtual ~Link() = default;
  virtual std::expected<void, net::TransportError> send(const v1::ClientFrame& frame) = 0;
  // One frame, nothing when the poll time-out passed, or an error.
  virtual std::expected<std::optional<v1::ServerFrame>, net::TransportError> recv() = 0;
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
  std::expected<void, net::TransportError> send(const v1::ClientFrame& frame) override {
    return connection_.send(frame);
  }
  std::expected<std::optional<v1::ServerFrame>, net::TransportError> recv() override {
    return connection_.recv();
  }
  std::expected<void, net::TransportError> set_poll(std::chrono::milliseconds poll) override {
    return connection_.set_poll(poll);
  }
  bool stalled(std::chrono::milliseconds d) const override { return connection_.stalled(d); }
  bool token_safe() const override { return connection_.token_safe(); }
  void close() override { connection_.close(); }
  std::function<void()> waker() override { return connection_.waker(); }

 private:
  net::Connection connection_;
};

}  // namespace orlind::messenger
