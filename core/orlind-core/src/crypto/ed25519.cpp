#include "crypto/ed25519.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/sodium_init.h"
#include "util/expected.h"

namespace orlind::crypto {

static_assert(crypto_sign_PUBLICKEYBYTES == kEd25519PublicKeySize);
static_assert(crypto_sign_SEEDBYTES == kEd25519SeedSize);
static_assert(crypto_sign_BYTES == kEd25519SignatureSize);
static_assert(crypto_sign_SECRETKEYBYTES == 64);

Ed25519KeyPair Ed25519KeyPair::generate() {
  ensure_sodium();
  Ed25519KeyPair pair;
  crypto_sign_keypair(pair.public_key_.data(), pair.secret_.data());
  return pair;
}

Result<Ed25519KeyPair> Ed25519KeyPair::from_seed(ByteView seed) {
  ensure_sodium();
  if (seed.size() != kEd25519SeedSize) {
    return fail(CryptoErrorKind::InvalidInput, "ed25519: seed must be 32 bytes");
  }
  Ed25519KeyPair pair;
  crypto_sign_seed_keypair(pair.public_key_.data(), pair.secret_.data(), seed.data());
  return pair;
}

SecretArray<kEd25519SeedSize> Ed25519KeyPair::seed() const {
  SecretArray<kEd25519SeedSize> out;
  crypto_sign_ed25519_sk_to_seed(out.data(), secret_.data());
  return out;
}

Ed25519Signature Ed25519KeyPair::sign(ByteView message) const {
  Ed25519Signature sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_.data());
  return sig;
}

bool ed25519_is_valid_public_key(ByteView public_key) {
  ensure_sodium();
  return public_key.size() == kEd25519PublicKeySize &&
         crypto_core_ed25519_is_valid_point(public_key.data()) == 1;
}

Result<Ed25519VerifyKey> Ed25519VerifyKey::of(ByteView public_key) {
  ensure_sodium();
  if (public_key.size() != kEd25519PublicKeySize) {
    return fail(CryptoErrorKind::InvalidInput, "ed25519: public key must be 32 bytes");
  }
  if (crypto_core_ed25519_is_valid_point(public_key.data()) != 1) {
    return fail(CryptoErrorKind::InvalidKey, "ed25519: public key is not a valid point");
  }
  Ed25519VerifyKey out;
  std::copy(public_key.begin(), public_key.end(), out.key_.begin());
  return out;
}

Result<void> Ed25519VerifyKey::verify(ByteView message, ByteView signature) const {
  if (signature.size() != kEd25519SignatureSize) {
    return fail(CryptoErrorKind::InvalidInput, "ed25519: signature must be 64 bytes");
  }
  // libsodium refuses a non-canonical S and a small-order R, then compares R byte for byte
  // with the canonical encoding of [S]B - [h]A. With A of prime order (checked in `of`) that
  // point is of prime order too, so an R that is non-canonical or outside the subgroup can
  // never match: the equation itself refuses it, and no separate check of R is needed.
  if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key_.data()) !=
      0) {
    return fail(CryptoErrorKind::BadSignature, "ed25519: signature is invalid");
  }
  return {};
}

Result<void> ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  if (signature.size() != kEd25519SignatureSize && public_key.size() == kEd25519PublicKeySize) {
    return fail(CryptoErrorKind::InvalidInput, "ed25519: signature must be 64 bytes");
  }
  auto key = Ed25519VerifyKey::of(public_key);
  ORLIND_TRY(key);
  return key->verify(message, signature);
}

}  // namespace orlind::crypto
