#include "messenger/messenger_error.h"

namespace orlind::messenger {

std::string MessengerError::text() const {
  switch (kind) {
    case MessengerErrorKind::closed: return "messenger is closed";
    case MessengerErrorKind::invalid: return "invalid argument: " + detail;
    case MessengerErrorKind::not_found: return "no such message";
    case MessengerErrorKind::storage: return detail;
    case MessengerErrorKind::verification_broken: return "verification broken: " + detail;
    case MessengerErrorKind::network: return "network error: " + detail;
    case MessengerErrorKind::rate_limited:
    case MessengerErrorKind::server:
      return "server error " + std::to_string(status) + " " + std::to_string(code) + " " + detail;
  }
  return detail;
}

}  // namespace orlind::messenger
