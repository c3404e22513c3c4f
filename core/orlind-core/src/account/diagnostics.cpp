#include "account/diagnostics.h"

namespace orlind::account::diagnostics {

DeviceIdentity identity(const DeviceCrypto& crypto) {
  return DeviceIdentity{crypto.user_id(), crypto.device_id(), crypto.curve25519_key(),
                        crypto.ed25519_key()};
}

}  // namespace orlind::account::diagnostics
