#pragma once
// Accepts connections on 127.0.0.1, runs TLS when asked, reads HTTP requests
// and hands "/v1/ws" upgrades to WebSocket sessions.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <expected>
#include <memory>

#include "hub.h"
#include "service_error.h"

namespace orlind::testsvc {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds `port` on 127.0.0.1 (0: an ephemeral one); `tls` null for plain HTTP.
  static std::expected<std::shared_ptr<Listener>, ServiceError> open(
      boost::asio::io_context& io, Hub& hub, std::shared_ptr<boost::asio::ssl::context> tls,
      std::uint16_t port = 0);

  std::uint16_t port() const { return port_; }
  void start();
  void stop();

 private:
  Listener(boost::asio::io_context& io, Hub& hub, std::shared_ptr<boost::asio::ssl::context> tls);
  void accept();

  boost::asio::io_context& io_;
  Hub& hub_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
};

}  // namespace orlind::testsvc
