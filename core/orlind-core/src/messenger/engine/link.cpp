#include "messenger/engine/link.h"

#include "frames.pb.h"

namespace orlind::messenger {

std::expected<void, net::TransportError> ConnectionLink::send(const v1::ClientFrame& frame) {
  return connection_.send(frame);
}

std::expected<std::optional<v1::ServerFrame>, net::TransportError> ConnectionLink::recv() {
  return connection_.recv();
}

std::expected<std::optional<v1::ServerFrame>, net::TransportError> Link::recv_ready() {
  return std::optional<v1::ServerFrame>{};
}

std::expected<std::optional<v1::ServerFrame>, net::TransportError> ConnectionLink::recv_ready() {
  return connection_.recv_ready();
}

std::expected<void, net::TransportError> ConnectionLink::set_poll(
    std::chrono::milliseconds poll) {
  return connection_.set_poll(poll);
}

bool ConnectionLink::stalled(std::chrono::milliseconds d) const { return connection_.stalled(d); }

bool ConnectionLink::token_safe() const { return connection_.token_safe(); }

void ConnectionLink::close() { connection_.close(); }

std::function<void()> ConnectionLink::waker() { return connection_.waker(); }

}  // namespace orlind::messenger
