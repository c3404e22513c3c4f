// Key types of the Olm layer. Public keys are plain 32-byte values; secret keys live in
// the crypto layer's key pairs, which wipe them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::olm {

struct Curve25519PublicKey {
  std::array<std::uint8_t, 32> bytes{};
  bool operator==(const Curve25519PublicKey&) const = default;
  std::string to_base64() const { return olm_detail::base64_unpadded(bytes); }
};

struct Ed25519PublicKey {
  std::array<std::uint8_t, 32> bytes{};
  bool operator==(const Ed25519PublicKey&) const = default;
  std::string to_base64() const { return olm_detail::base64_unpadded(bytes); }
};

using Ed25519Signature = crypto::Ed25519Signature;

// A Curve25519 key pair (the crypto layer's X25519 pair) with its public half in Olm's form.
class Curve25519KeyPair {
 public:
  static Curve25519KeyPair generate() { return Curve25519KeyPair(crypto::X25519KeyPair::generate()); }
  // Any 32 bytes are a secret key.
  static Curve25519KeyPair from_secret(olm_detail::ByteView secret) {
    auto pair = crypto::X25519KeyPair::from_secret(secret);
    if (!pair) std::abort();
    return Curve25519KeyPair(std::move(*pair));
  }
  const olm_detail::SecretKey32& secret() const { return pair_.secret_key(); }
  const Curve25519PublicKey& public_key() const { return public_; }

 private:
  explicit Curve25519KeyPair(crypto::X25519KeyPair pair) : pair_(std::move(pair)) {
    public_.bytes = pair_.public_key();
  }
  crypto::X25519KeyPair pair_;
  Curve25519PublicKey public_;
};

}  // namespace orlind::crypto::olm
