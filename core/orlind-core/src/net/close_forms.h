#pragma once
// How the service ends or refuses a session for the reasons the engine must
// tell apart. The test service uses the same table.
#include <cstdint>
#include <optional>

#include "net/transport_error.h"

namespace orlind::net::close_forms {

// WebSocket close codes from the private range (4000-4999).
inline constexpr std::uint16_t kReplaced = 4001;        // a newer connection of this device
inline constexpr std::uint16_t kRevoked = 4003;         // the device was revoked
inline constexpr std::uint16_t kUpdateRequired = 4026;  // this client version is too old

// HTTP status that refuses the WebSocket upgrade of a client version that is too old.
inline constexpr unsigned kUpgradeUpdateRequired = 426;

// The error for a close code of the table, or nothing for any other code.
inline std::optional<TransportError> from_close_code(std::uint16_t code) {
  switch (code) {
    case kReplaced: return TransportError::replaced();
    case kRevoked: return TransportError::revoked();
    case kUpdateRequired: return TransportError::update_required();
    default: return std::nullopt;
  }
}

}  // namespace orlind::net::close_forms
