#include "net/transport_error.h"

namespace orlind::net {

TransportError TransportError::bad_url(std::string detail) {
  return {TransportErrorKind::bad_url, std::move(detail), std::nullopt};
}
TransportError TransportError::connect_failed(DialError dial) {
  std::string detail = dial.message;
  return {TransportErrorKind::connect, std::move(detail), std::move(dial)};
}
TransportError TransportError::connect_failed(std::string detail) {
  return {TransportErrorKind::connect, std::move(detail), std::nullopt};
}
TransportError TransportError::closed() { return {TransportErrorKind::closed, {}, std::nullopt}; }
TransportError TransportError::stalled() {
  return {TransportErrorKind::stalled, {}, std::nullopt};
}
TransportError TransportError::replaced() {
  return {TransportErrorKind::replaced, {}, std::nullopt};
}
TransportError TransportError::revoked() {
  return {TransportErrorKind::revoked, {}, std::nullopt};
}
TransportError TransportError::update_required() {
  return {TransportErrorKind::update_required, {}, std::nullopt};
}
TransportError TransportError::websocket(std::string detail) {
  return {TransportErrorKind::websocket, std::move(detail), std::nullopt};
}
TransportError TransportError::malformed_frame(std::string detail) {
  return {TransportErrorKind::malformed_frame, std::move(detail), std::nullopt};
}
TransportError TransportError::insecure() {
  return {TransportErrorKind::insecure, {}, std::nullopt};
}

std::string TransportError::text() const {
  switch (kind) {
    case TransportErrorKind::bad_url: return "bad server url: " + detail;
    case TransportErrorKind::connect: return "connection failed: " + detail;
    case TransportErrorKind::closed: return "connection closed";
    case TransportErrorKind::stalled: return "connection stalled";
    case TransportErrorKind::replaced: return "replaced by a newer connection of this device";
    case TransportErrorKind::revoked: return "device revoked";
    case TransportErrorKind::update_required: return "this version must be updated";
    case TransportErrorKind::websocket: return "websocket: " + detail;
    case TransportErrorKind::malformed_frame: return "malformed server frame: " + detail;
    case TransportErrorKind::insecure:
      return "insecure: a token is sent only over TLS or to a loopback host";
  }
  return "connection closed";
}

std::optional<FailureKind> TransportError::failure_kind() const {
  switch (kind) {
    // A plain link to another host is never usable with a token.
    case TransportErrorKind::bad_url:
    case TransportErrorKind::insecure: return FailureKind::bad_address;
    case TransportErrorKind::connect:
      if (dial) return dial->failure_kind();
      return FailureKind::ws;
    case TransportErrorKind::closed:
    case TransportErrorKind::websocket:
    case TransportErrorKind::malformed_frame: return FailureKind::ws;
    case TransportErrorKind::stalled: return FailureKind::freeze16k;
    case TransportErrorKind::replaced:
    case TransportErrorKind::revoked:
    case TransportErrorKind::update_required: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orlind::net
