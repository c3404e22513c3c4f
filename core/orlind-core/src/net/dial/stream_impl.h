#pragma once
// Inside of dial::Stream, shared by the WebSocket connection and the HTTP
// agent, which run Beast operations on it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <memory>
#include <optional>

#include "net/dial/stream.h"

namespace orlind::net::dial {

struct Stream::Impl {
  // Declared first so it outlives the sockets bound to it.
  boost::asio::io_context ioc{1};
  std::optional<boost::asio::ip::tcp::socket> tcp;
  std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> tls;
  // Keeps the TLS context alive as long as the stream uses it.
  std::shared_ptr<boost::asio::ssl::context> tls_context;

  boost::asio::ip::tcp::socket& socket() { return tls ? tls->next_layer() : *tcp; }
};

// Runs the context until `done` is set or the deadline passes; true when done.
bool run_until(boost::asio::io_context& ioc, const bool& done, Deadline deadline);

// Runs the context until `done` is set, whatever the time; used after a
// cancellation, whose handlers run promptly.
void run_to_completion(boost::asio::io_context& ioc, const bool& done);

}  // namespace orlind::net::dial
