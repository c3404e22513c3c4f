// How a device names itself when it seals for or opens from another device.
#pragma once

#include "account/device_crypto.h"
#include "account/envelope.h"

namespace orlind::account::diagnostics {

// User id, device number, Curve25519 identity key, and the Ed25519 key as well.
DeviceIdentity identity(const DeviceCrypto& crypto);

}  // namespace orlind::account::diagnostics
