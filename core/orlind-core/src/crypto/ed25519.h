#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureSize>;

// An Ed25519 signing key (RFC 8032). The secret is kept as libsodium's 64-byte form (seed then
// public key) and wiped when dropped; the 32-byte seed is what gets stored.
class Ed25519KeyPair {
 public:
  static Ed25519KeyPair generate();
  static Result<Ed25519KeyPair> from_seed(ByteView seed);

  const Ed25519PublicKey& public_key() const { return public_key_; }
  SecretArray<kEd25519SeedSize> seed() const;
  // Signing cannot fail.
  Ed25519Signature sign(ByteView message) const;

 private:
  Ed25519KeyPair() = default;
  Ed25519PublicKey public_key_{};
  SecretArray<64> secret_{};
};

// Strict verification: the key must be 32 bytes, canonical, on the curve, of prime order
// (no small-order or mixed-order point); the signature 64 bytes with a canonical S and an R
// that is a canonical point of prime order; then the RFC 8032 equation must hold.
// Fails with InvalidInput (lengths), InvalidKey (the public key) or BadSignature.
Result<void> ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

// The public-key half of the checks above.
bool ed25519_is_valid_public_key(ByteView public_key);

// A public key that passed those checks once, for verifying many signatures under it (a
// group session's messages) without repeating the costly subgroup check each time.
class Ed25519VerifyKey {
 public:
  // Fails as ed25519_verify does for the key.
  static Result<Ed25519VerifyKey> of(ByteView public_key);
  // The signature half of ed25519_verify: InvalidInput (length) or BadSignature.
  Result<void> verify(ByteView message, ByteView signature) const;
  const Ed25519PublicKey& key() const { return key_; }

 private:
  Ed25519VerifyKey() = default;
  Ed25519PublicKey key_{};
};

}  // namespace orlind::crypto
