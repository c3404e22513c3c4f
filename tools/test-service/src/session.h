#pragma once
// WebSocket sessions on "/v1/ws", over TLS or plain TCP, after the HTTP
// connection has read the upgrade request.
#include <boost/beast/ssl.hpp>

#include "hub.h"
#include "net/beast.h"

namespace orlind::testsvc {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using PlainStream = boost::beast::tcp_stream;
using Request = boost::beast::http::request<boost::beast::http::string_body>;

// Largest client message accepted; a bigger one ends the session.
inline constexpr std::size_t kMaxClientMessageBytes = 4 * 1024 * 1024;

void start_session(TlsStream stream, Request request, Hub& hub);

// Closes the connection under a stream at once, both ways, ignoring errors.
template <class Stream>
void close_now(Stream& stream) {
  boost::beast::error_code ignored;
  auto& socket = boost::beast::get_lowest_layer(stream).socket();
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}
void start_session(PlainStream stream, Request request, Hub& hub);

}  // namespace orlind::testsvc
