/*
 * Renders engine errors as text and turns a refusal from the service into one of them. Callers
 * branch on the kind, so the wording carries no control flow.
 */
#include "messenger/base/engine_error.h"

#include <algorithm>

#include "proto/error_reply.h"
#include "util/duration_text.h"

namespace orlind::messenger {

std::string EngineError::text() const {
  switch (kind) {
    case EngineErrorKind::transport:
      return transport ? transport->text() : net::TransportError::closed().text();
    case EngineErrorKind::storage:
      return storage ? storage->message() : store::StoreError::database("").message();
    case EngineErrorKind::protocol:
      return "protocol: " + protocol;
    case EngineErrorKind::token_rejected:
      return "device token rejected";
    case EngineErrorKind::retry_after:
      return "retry after " + util::duration_text(retry_after);
    case EngineErrorKind::blocked:
      return "blocked";
    case EngineErrorKind::closed:
      return "closed";
    case EngineErrorKind::back_to_preferred:
      return "back to the preferred address";
    case EngineErrorKind::pushed_node:
      return "moving to a pushed node";
    case EngineErrorKind::network_changed:
      return "network changed";
    case EngineErrorKind::parked:
      return "parked";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "closed";
}

EngineError refusal_of(const v1::Error& error) {
  constexpr std::uint32_t kLongestRetryS = 86400;
  switch (proto::error_code(error)) {
    case v1::Error::Unauthorized:
      return EngineError::of(EngineErrorKind::token_rejected);
    case v1::Error::Blocked:
      return EngineError::of(EngineErrorKind::blocked);
    // Every code other than the two above becomes a pause, so an unfamiliar refusal is retried. A
    // named 30 stays 30 s, and 90000 is cut to 86400.
    default: {
      const std::uint32_t s = error.retry_after_s() == 0
                                  ? proto::kDefaultRetryAfterS
                                  : std::min<std::uint32_t>(error.retry_after_s(), kLongestRetryS);
      return EngineError::retry(std::chrono::seconds(s));
    }
  }
}

}  // namespace orlind::messenger
