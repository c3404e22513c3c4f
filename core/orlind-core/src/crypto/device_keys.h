// Signatures of a device's published keys: the byte strings they cover and the strict
// Ed25519 check. The checks of the published records themselves are proto/device_keys.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/error.h"

namespace orlind::crypto {

// The bytes a device's self-signature covers: the device-keys label, then user id,
// Curve25519 key, Ed25519 key and further signing key each with a 4-byte big-endian length,
// the device id as 4 bytes big-endian between the user id and the keys.
std::string device_keys_signing_bytes(std::string_view user_id, std::uint32_t device_id,
                                      std::string_view curve25519, std::string_view ed25519,
                                      std::string_view mls_signature_key);

// The bytes a one-time or fallback key's signature covers: the one-time-key label, the key
// with its 4-byte length, and one byte for the fallback flag (1 or 0). The key id is not signed.
std::string one_time_key_signing_bytes(std::string_view curve25519, bool fallback);

// Strict Ed25519: a 32-byte key that is a point of prime order, a 64-byte signature with
// canonical parts. Messages of the error name the bad input: "ed25519" (the key),
// "signature" (its length) or the verification failure.
Result<void> verify_ed25519(ByteView public_key, ByteView message, ByteView signature);

}  // namespace orlind::crypto
