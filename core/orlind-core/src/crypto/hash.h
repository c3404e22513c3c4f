#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include <openssl/sha.h>
#include <sodium.h>

#include "crypto/bytes.h"

namespace orlind::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(ByteView data);
// The digest of the parts one after the other, without copying them together.
Sha256Digest sha256(std::initializer_list<ByteView> parts);
Sha512Digest sha512(ByteView data);
Sha512Digest sha512(std::initializer_list<ByteView> parts);

// Incremental SHA-256 for inputs built in steps (proof-of-work counters, framed fields).
// OpenSSL's block function uses the CPU's SHA extensions where it has them, and its state is
// a plain value, so a partly absorbed input (an HMAC key's pad) is copied without set-up.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = default;
  Sha256& operator=(const Sha256&) = default;
  Sha256& update(ByteView data);
  // Ends the hash; the object must not be updated afterwards.
  Sha256Digest finish();

 private:
  SHA256_CTX state_;
};

class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(const Sha512&) = default;
  Sha512& operator=(const Sha512&) = default;
  Sha512& update(ByteView data);
  Sha512Digest finish();

 private:
  crypto_hash_sha512_state state_;
};

}  // namespace orlind::crypto
