// The registration-lock key of a PIN: Argon2id over the PIN, salted by the label and the
// account's phone number.
#pragma once

#include <expected>
#include <string_view>

#include "account/api_error.h"
#include "crypto/argon2id.h"
#include "crypto/secret_bytes.h"

namespace orlind::account::accounts {

inline constexpr crypto::Argon2Params kPinKeyParams{.passes = 2, .memory_kib = 19456, .parallelism = 1};
inline constexpr std::string_view kPinFormError = "the PIN must be 4 to 12 digits";

// A PIN is 4 to 12 ASCII digits.
bool pin_well_formed(std::string_view pin);

// salt = SHA-256(label || salt_input); key = Argon2id(pin, salt), 32 bytes. A PIN of the
// wrong form is refused as the service would refuse it (400, BadRequest).
std::expected<crypto::Key32, ApiError> derive_pin_key_with(std::string_view label,
                                                           std::string_view pin,
                                                           std::string_view salt_input);

}  // namespace orlind::account::accounts
