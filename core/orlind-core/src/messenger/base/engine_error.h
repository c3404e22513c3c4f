#pragma once
// The error of every engine step. The loop tells the variants apart by kind,
// never by text; the texts are what the engine shows when an outcome must be
// rendered.
#include <chrono>
#include <optional>
#include <string>

#include "net/transport_error.h"
#include "store/store_error.h"

namespace orlind::v1 {
class Error;
}

namespace orlind::messenger {

enum class EngineErrorKind {
  transport,
  storage,
  protocol,
  token_rejected,
  retry_after,
  blocked,
  closed,
  back_to_preferred,
  pushed_node,
  network_changed,
  parked,
};

struct EngineError {
  EngineErrorKind kind = EngineErrorKind::closed;
  std::optional<net::TransportError> transport;
  std::optional<store::StoreError> storage;
  std::string protocol;  // the text after "protocol: "
  std::chrono::nanoseconds retry_after{0};

  EngineError() = default;
  // Steps propagate store and transport errors by conversion.
  EngineError(net::TransportError e)  // NOLINT(google-explicit-constructor)
      : kind(EngineErrorKind::transport), transport(std::move(e)) {}
  EngineError(store::StoreError e)  // NOLINT(google-explicit-constructor)
      : kind(EngineErrorKind::storage), storage(std::move(e)) {}

  static EngineError of(EngineErrorKind kind) {
    EngineError e;
    e.kind = kind;
    return e;
  }
  static EngineError protocol_error(std::string text) {
    EngineError e = of(EngineErrorKind::protocol);
    e.protocol = std::move(text);
    return e;
  }
  static EngineError retry(std::chrono::nanoseconds after) {
    EngineError e = of(EngineErrorKind::retry_after);
    e.retry_after = after;
    return e;
  }
  static EngineError closed() { return of(EngineErrorKind::closed); }

  bool is(EngineErrorKind k) const { return kind == k; }
  bool is_transport(net::TransportErrorKind k) const {
    return kind == EngineErrorKind::transport && transport && transport->kind == k;
  }

  // The display text, e.g. "protocol: request timed out", "retry after 1.5s".
  std::string text() const;
};

// The service's refusal of a request: "device token rejected", "blocked", or the
// retry-after error (5 seconds when the service names none; a pause it asks for is held to
// a day, so a bad value cannot silence the device).
EngineError refusal_of(const v1::Error& error);

}  // namespace orlind::messenger
