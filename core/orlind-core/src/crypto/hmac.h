#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "crypto/bytes.h"
#include "crypto/hash.h"

namespace orlind::crypto {

using HmacSha256Tag = std::array<std::uint8_t, 32>;
using HmacSha512Tag = std::array<std::uint8_t, 64>;

// HMAC (RFC 2104) with a key of any length; keys longer than the block are hashed first.
HmacSha256Tag hmac_sha256(ByteView key, ByteView data);
HmacSha256Tag hmac_sha256(ByteView key, std::initializer_list<ByteView> parts);
HmacSha512Tag hmac_sha512(ByteView key, ByteView data);

// Checks a received tag, which may be a truncation of the full tag (at least 8 bytes), in
// constant time.
bool hmac_sha256_verify(ByteView key, ByteView data, ByteView tag);

// Incremental HMAC-SHA-256 over data fed in steps. The state holds key material and is wiped
// when dropped. A copy made before the first update is the key's set-up done once: where one
// key MACs several inputs, each MAC starts from a copy instead of hashing the pads again.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  HmacSha256& update(ByteView data);
  // Ends the MAC; the object must not be updated afterwards.
  HmacSha256Tag finish();

 private:
  Sha256 inner_;  // has absorbed the key XOR ipad
  Sha256 outer_;  // has absorbed the key XOR opad
};

}  // namespace orlind::crypto
