// The signature checks of the published key records: a device's keys and its claimed
// one-time or fallback keys, over the byte strings crypto/device_keys.h lays out.
#pragma once

#include <string>
#include <string_view>

#include "crypto/error.h"

namespace orlind::v1 {
class DeviceKeys;
class OneTimeKey;
}  // namespace orlind::v1

namespace orlind::proto {

// crypto::device_keys_signing_bytes over the record's fields.
std::string device_keys_signing_bytes(const v1::DeviceKeys& keys);

// The device's self-signature under the device-keys label. Errors name "ed25519",
// "signature" or "device keys" (a signature that does not verify).
crypto::Result<void> verify_device_keys(const v1::DeviceKeys& keys);

// A claimed key's signature by the device's Ed25519 key. Errors name "curve25519",
// "ed25519", "signature" or "one-time key".
crypto::Result<void> verify_one_time_key(const v1::OneTimeKey& key,
                                         std::string_view signer_ed25519);

}  // namespace orlind::proto
