#include "messenger/engine_error.h"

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
  return "closed";
}

}  // namespace orlind::messenger
