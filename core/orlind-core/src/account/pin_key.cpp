#include "account/pin_key.h"

#include <algorithm>

#include "crypto/hash.h"

namespace orlind::account::accounts {

bool pin_well_formed(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 12 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<crypto::Key32, ApiError> derive_pin_key_with(std::string_view label,
                                                           std::string_view pin,
                                                           std::string_view salt_input) {
  if (!pin_well_formed(pin)) {
    return std::unexpected(
        ApiError::server(400, v1::Error::BadRequest, std::string(kPinFormError), 0));
  }
  const crypto::Sha256Digest salt =
      crypto::sha256({crypto::bytes_of(label), crypto::bytes_of(salt_input)});
  auto key = crypto::argon2id(crypto::bytes_of(pin), salt, kPinKeyParams, 32);
  // The parameters are fixed and valid; only a failed allocation of its memory can stop
  // libargon2, which a later try may not meet.
  if (!key) return std::unexpected(ApiError::network("PIN key derivation failed"));
  auto out = crypto::Key32::from(key->view());
  return std::move(*out);
}

}  // namespace orlind::account::accounts
