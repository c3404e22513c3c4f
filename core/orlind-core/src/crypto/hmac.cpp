#include "crypto/hmac.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/compare.h"
#include "crypto/secret_bytes.h"
#include "crypto/sodium_init.h"

namespace orlind::crypto {

namespace {

constexpr std::size_t kBlock = 64;

// The HMAC key set-up takes no null key, and an empty span may carry one (an empty salt
// keys the HMAC with nothing).
const unsigned char* key_bytes(ByteView key) {
  static const unsigned char kNone = 0;
  return key.empty() ? &kNone : key.data();
}

}  // namespace

HmacSha256::HmacSha256(ByteView key) {
  std::array<std::uint8_t, kBlock> pad{};
  if (key.size() > kBlock) {
    Sha256Digest hashed = sha256(key);
    std::copy(hashed.begin(), hashed.end(), pad.begin());
    wipe(hashed);
  } else {
    std::copy(key.begin(), key.end(), pad.begin());
  }
  for (auto& b : pad) b ^= 0x36;
  inner_.update(pad);
  for (auto& b : pad) b ^= 0x36 ^ 0x5c;
  outer_.update(pad);
  wipe(pad);
}

HmacSha256& HmacSha256::update(ByteView data) {
  inner_.update(data);
  return *this;
}

HmacSha256Tag HmacSha256::finish() {
  Sha256Digest inner = inner_.finish();
  const HmacSha256Tag out = outer_.update(inner).finish();
  wipe(inner);
  return out;
}

HmacSha256Tag hmac_sha256(ByteView key, ByteView data) {
  return HmacSha256(key).update(data).finish();
}

HmacSha256Tag hmac_sha256(ByteView key, std::initializer_list<ByteView> parts) {
  HmacSha256 mac(key);
  for (ByteView p : parts) mac.update(p);
  return mac.finish();
}

HmacSha512Tag hmac_sha512(ByteView key, ByteView data) {
  ensure_sodium();
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, key_bytes(key), key.size());
  crypto_auth_hmacsha512_update(&state, data.data(), data.size());
  HmacSha512Tag out;
  crypto_auth_hmacsha512_final(&state, out.data());
  wipe(&state, sizeof state);
  return out;
}

bool hmac_sha256_verify(ByteView key, ByteView data, ByteView tag) {
  if (tag.size() < 8 || tag.size() > 32) return false;
  HmacSha256Tag full = hmac_sha256(key, data);
  bool ok = constant_time_equal(ByteView(full).first(tag.size()), tag);
  wipe(full);
  return ok;
}

}  // namespace orlind::crypto
