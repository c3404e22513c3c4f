#pragma once
// The error of the dialling functions: a category the callers tell apart and
// a message text.
#include <string>

#include "net/failure_kind.h"

namespace orlind::net {

enum class DialCategory {
  tls_setup,        // the TLS client cannot be set up for the server name
  resolve,          // name resolution failed
  resolve_timeout,  // name resolution ran out of time
  refused,          // connection refused
  reset,            // connection reset or aborted, or the stream ended
  timeout,          // time ran out (also a read or write that would block)
  tls_reset,        // reset, aborted or ended during the TLS handshake
  tls_timeout,      // time ran out during the TLS handshake
  tls,              // any other TLS handshake failure
  http,             // the server refused the WebSocket upgrade with a status
  stall,            // the server stopped answering after the handshake
  paused,           // the attempt limiter refused the attempt
  other,
};

struct DialError {
  DialCategory category = DialCategory::other;
  std::string message;

  // The failure kind recorded against a path for this error.
  FailureKind failure_kind() const;
  bool operator==(const DialError&) const = default;
};

// dial_error_from, which reads a system error, is in net/asio_bridge.h.

}  // namespace orlind::net
