#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

inline constexpr std::size_t kX25519KeySize = 32;

using X25519PublicKey = std::array<std::uint8_t, kX25519KeySize>;

// An X25519 key pair (RFC 7748); the secret is wiped when dropped.
class X25519KeyPair {
 public:
  static X25519KeyPair generate();
  // Any 32 bytes make a secret key (clamped by the scalar multiplication).
  static Result<X25519KeyPair> from_secret(ByteView secret);

  const X25519PublicKey& public_key() const { return public_key_; }
  const SecretArray<kX25519KeySize>& secret_key() const { return secret_; }
  // See x25519().
  Result<SecretArray<kX25519KeySize>> shared_secret(ByteView peer_public_key) const;

 private:
  X25519KeyPair() = default;
  X25519PublicKey public_key_{};
  SecretArray<kX25519KeySize> secret_{};
};

// The shared secret of a secret key and a peer's public key. A peer key of low order gives an
// all-zero secret, which is refused with WeakSharedSecret.
Result<SecretArray<kX25519KeySize>> x25519(ByteView secret_key, ByteView peer_public_key);

}  // namespace orlind::crypto
