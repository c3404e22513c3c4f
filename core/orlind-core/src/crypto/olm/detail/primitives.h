// How Olm and Megolm use the crypto layer: its types under short names, and the few calls
// whose failure cannot happen with the fixed lengths these protocols use.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/aes_cbc.h"
#include "crypto/bytes.h"
#include "crypto/compare.h"
#include "crypto/ed25519.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "crypto/secret_bytes.h"
#include "crypto/x25519.h"
#include "util/encoding.h"

namespace orlind::crypto::olm_detail {

using crypto::Bytes;
using crypto::ByteView;
using crypto::Ed25519KeyPair;
using crypto::SecretBytes;
using crypto::wipe;
using Array32 = std::array<std::uint8_t, 32>;
using SecretKey32 = crypto::Key32;

// HKDF-SHA-256 with lengths fixed by the protocol; it only fails if the library breaks.
inline SecretBytes hkdf(ByteView salt, ByteView ikm, std::string_view info, std::size_t length) {
  auto out = crypto::hkdf_sha256(ikm, salt, crypto::bytes_of(info), length);
  if (!out) std::abort();
  return std::move(*out);
}

// AES-256-CBC encryption with a 32-byte key and 16-byte IV cannot fail either.
inline Bytes aes_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
  auto out = crypto::aes256_cbc_encrypt(key, iv, plaintext);
  if (!out) std::abort();
  return std::move(*out);
}

// HMAC-SHA-256 over one seed byte, as both ratchets derive their next keys.
inline SecretKey32 hmac_seed(ByteView key, std::uint8_t seed) {
  auto tag = crypto::hmac_sha256(key, ByteView(&seed, 1));
  SecretKey32 out(tag);
  wipe(tag.data(), tag.size());
  return out;
}

// Olm's text form of keys and session ids: standard base64 without padding.
inline std::string base64_unpadded(ByteView bytes) {
  std::string s = util::to_base64(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

}  // namespace orlind::crypto::olm_detail
