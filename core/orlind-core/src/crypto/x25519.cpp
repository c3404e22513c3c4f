#include "crypto/x25519.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/compare.h"
#include "crypto/sodium_init.h"

namespace orlind::crypto {

static_assert(crypto_scalarmult_BYTES == kX25519KeySize);
static_assert(crypto_scalarmult_SCALARBYTES == kX25519KeySize);

X25519KeyPair X25519KeyPair::generate() {
  ensure_sodium();
  X25519KeyPair pair;
  randombytes_buf(pair.secret_.data(), pair.secret_.size());
  crypto_scalarmult_base(pair.public_key_.data(), pair.secret_.data());
  return pair;
}

Result<X25519KeyPair> X25519KeyPair::from_secret(ByteView secret) {
  ensure_sodium();
  if (secret.size() != kX25519KeySize) {
    return fail(CryptoErrorKind::InvalidInput, "x25519: secret key must be 32 bytes");
  }
  X25519KeyPair pair;
  std::copy(secret.begin(), secret.end(), pair.secret_.begin());
  if (crypto_scalarmult_base(pair.public_key_.data(), pair.secret_.data()) != 0) {
    return fail(CryptoErrorKind::InvalidInput, "x25519: secret key is unusable");
  }
  return pair;
}

Result<SecretArray<kX25519KeySize>> X25519KeyPair::shared_secret(ByteView peer_public_key) const {
  return x25519(secret_.view(), peer_public_key);
}

Result<SecretArray<kX25519KeySize>> x25519(ByteView secret_key, ByteView peer_public_key) {
  ensure_sodium();
  if (secret_key.size() != kX25519KeySize) {
    return fail(CryptoErrorKind::InvalidInput, "x25519: secret key must be 32 bytes");
  }
  if (peer_public_key.size() != kX25519KeySize) {
    return fail(CryptoErrorKind::InvalidInput, "x25519: public key must be 32 bytes");
  }
  SecretArray<kX25519KeySize> out;
  // libsodium already answers -1 for an all-zero result; the second check keeps the rule
  // independent of that detail.
  if (crypto_scalarmult(out.data(), secret_key.data(), peer_public_key.data()) != 0 ||
      is_all_zero(out.view())) {
    return fail(CryptoErrorKind::WeakSharedSecret, "x25519: shared secret is all zero");
  }
  return out;
}

}  // namespace orlind::crypto
