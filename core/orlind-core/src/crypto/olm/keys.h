// Key types of the Olm layer. Public keys are plain 32-byte values; secret keys are
// wiped when they go away.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::olm {

struct Curve25519PublicKey {
  std::array<std::uint8_t, 32> bytes{};
  bool operator==(const Curve25519PublicKey&) const = default;
  std::string to_base64() const { return olm_detail::base64_encode_unpadded(bytes); }
};

struct Ed25519PublicKey {
  std::array<std::uint8_t, 32> bytes{};
  bool operator==(const Ed25519PublicKey&) const = default;
  std::string to_base64() const { return olm_detail::base64_encode_unpadded(bytes); }
};

using Ed25519Signature = std::array<std::uint8_t, 64>;

// A Curve25519 key pair; the secret half is wiped on destruction.
class Curve25519KeyPair {
 public:
  static Curve25519KeyPair generate() {
    olm_detail::Key32 s;
    olm_detail::random_bytes(s);
    Curve25519KeyPair kp = from_secret(s);
    olm_detail::wipe(s.data(), s.size());
    return kp;
  }
  static Curve25519KeyPair from_secret(const olm_detail::Key32& secret) {
    Curve25519KeyPair kp;
    kp.secret_.bytes = secret;
    kp.public_.bytes = olm_detail::x25519_public(secret);
    return kp;
  }
  const olm_detail::Key32& secret() const { return secret_.bytes; }
  const Curve25519PublicKey& public_key() const { return public_; }

 private:
  Curve25519KeyPair() = default;
  olm_detail::SecretKey32 secret_;
  Curve25519PublicKey public_;
};

}  // namespace orlind::crypto::olm
