#include "net/dial_error.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include "net/asio_bridge.h"

namespace orlind::net {

FailureKind DialError::failure_kind() const {
  switch (category) {
    case DialCategory::tls_setup: return FailureKind::tls;
    case DialCategory::resolve: return FailureKind::dns;
    case DialCategory::resolve_timeout: return FailureKind::dns_timeout;
    case DialCategory::refused: return FailureKind::refused;
    case DialCategory::reset: return FailureKind::tcp_reset;
    case DialCategory::timeout: return FailureKind::tcp_timeout;
    case DialCategory::tls_reset: return FailureKind::tls_reset;
    case DialCategory::tls_timeout: return FailureKind::tls_timeout;
    case DialCategory::tls: return FailureKind::tls;
    case DialCategory::http: return FailureKind::http;
    case DialCategory::stall: return FailureKind::stall;
    case DialCategory::paused: return FailureKind::paused;
    case DialCategory::other: return FailureKind::other;
  }
  return FailureKind::other;
}

namespace {
enum class Sort { refused, reset, timeout, other };

Sort sort_of(const boost::system::error_code& ec) {
  namespace ae = boost::asio::error;
  if (ec == ae::connection_refused) return Sort::refused;
  if (ec == ae::connection_reset || ec == ae::connection_aborted || ec == ae::eof ||
      ec == ae::broken_pipe || ec == boost::asio::ssl::error::stream_truncated ||
      ec == boost::beast::http::error::end_of_stream ||
      ec == boost::beast::http::error::partial_message) {
    return Sort::reset;
  }
  if (ec == ae::timed_out || ec == ae::would_block || ec == ae::try_again ||
      ec == boost::beast::error::timeout) {
    return Sort::timeout;
  }
  return Sort::other;
}
}  // namespace

DialError dial_error_from(const boost::system::error_code& ec, bool during_handshake) {
  const Sort sort = sort_of(ec);
  DialError e;
  e.message = ec.message();
  if (during_handshake) {
    switch (sort) {
      case Sort::refused:
      case Sort::reset: e.category = DialCategory::tls_reset; break;
      case Sort::timeout: e.category = DialCategory::tls_timeout; break;
      case Sort::other: e.category = DialCategory::tls; break;
    }
  } else {
    switch (sort) {
      case Sort::refused: e.category = DialCategory::refused; break;
      case Sort::reset: e.category = DialCategory::reset; break;
      case Sort::timeout: e.category = DialCategory::timeout; break;
      case Sort::other: e.category = DialCategory::other; break;
    }
  }
  return e;
}

}  // namespace orlind::net
