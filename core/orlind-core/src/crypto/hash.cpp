// The low-level SHA-256 calls are deprecated in OpenSSL 3 but kept through its 3.x releases;
// its digest context would allocate for every hash and every copy, which costs more than the
// hashing on the short inputs of the ratchets.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/hash.h"

#include "crypto/secret_bytes.h"
#include "crypto/sodium_init.h"

namespace orlind::crypto {

// The low-level calls return 1 for any valid context: there is no failure to report.
Sha256::Sha256() {
  SHA256_Init(&state_);
}

Sha256::~Sha256() { wipe(&state_, sizeof state_); }

Sha256& Sha256::update(ByteView data) {
  if (!data.empty()) SHA256_Update(&state_, data.data(), data.size());
  return *this;
}

Sha256Digest Sha256::finish() {
  Sha256Digest out;
  SHA256_Final(out.data(), &state_);
  return out;
}

Sha512::Sha512() {
  ensure_sodium();
  crypto_hash_sha512_init(&state_);
}

Sha512::~Sha512() { wipe(&state_, sizeof state_); }

Sha512& Sha512::update(ByteView data) {
  crypto_hash_sha512_update(&state_, data.data(), data.size());
  return *this;
}

Sha512Digest Sha512::finish() {
  Sha512Digest out;
  crypto_hash_sha512_final(&state_, out.data());
  return out;
}

Sha256Digest sha256(ByteView data) { return Sha256().update(data).finish(); }

Sha256Digest sha256(std::initializer_list<ByteView> parts) {
  Sha256 h;
  for (ByteView p : parts) h.update(p);
  return h.finish();
}

Sha512Digest sha512(ByteView data) { return Sha512().update(data).finish(); }

Sha512Digest sha512(std::initializer_list<ByteView> parts) {
  Sha512 h;
  for (ByteView p : parts) h.update(p);
  return h.finish();
}

}  // namespace orlind::crypto
