#pragma once
// Failure of a connection attempt or of a live connection. The engine reads
// the texts, so they are fixed.
#include <optional>
#include <string>

#include "net/dial_error.h"
#include "net/failure_kind.h"

namespace orlind::net {

enum class TransportErrorKind {
  bad_url,          // "bad server url: " + detail
  connect,          // "connection failed: " + dial error or detail
  closed,           // "connection closed"
  stalled,          // "connection stalled"
  replaced,         // "replaced by a newer connection of this device"
  revoked,          // "device revoked"
  update_required,  // "this version must be updated"
  websocket,        // "websocket: " + detail
  malformed_frame,  // "malformed server frame: " + detail
  insecure,         // "insecure: a token is sent only over TLS or to a loopback host"
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::closed;
  std::string detail;
  // Set for connect failures that came from dialling.
  std::optional<DialError> dial;

  static TransportError bad_url(std::string detail);
  static TransportError connect_failed(DialError dial);
  static TransportError connect_failed(std::string detail);
  static TransportError closed();
  static TransportError stalled();
  static TransportError replaced();
  static TransportError revoked();
  static TransportError update_required();
  static TransportError websocket(std::string detail);
  static TransportError malformed_frame(std::string detail);
  static TransportError insecure();

  // The text the engine sees, e.g. "connection failed: connection refused".
  std::string text() const;
  // The kind recorded against the path, or nothing for the outcomes that
  // are not failures of the path (replaced, revoked, update required).
  std::optional<FailureKind> failure_kind() const;
};

}  // namespace orlind::net
