#include "crypto/device_keys.h"

#include "crypto/ed25519.h"
#include "labels/labels.h"

namespace orlind::crypto {
namespace {

// The fixed layouts signed here: big-endian numbers, 4-byte big-endian length prefixes.
void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

void put_prefixed(std::string& out, std::string_view b) {
  put_u32(out, static_cast<std::uint32_t>(b.size()));
  out.append(b);
}

}  // namespace

std::string device_keys_signing_bytes(std::string_view user_id, std::uint32_t device_id,
                                      std::string_view curve25519, std::string_view ed25519,
                                      std::string_view mls_signature_key) {
  std::string out(labels::device_keys_label);
  put_prefixed(out, user_id);
  put_u32(out, device_id);
  put_prefixed(out, curve25519);
  put_prefixed(out, ed25519);
  put_prefixed(out, mls_signature_key);
  return out;
}

std::string one_time_key_signing_bytes(std::string_view curve25519, bool fallback) {
  std::string out(labels::one_time_key_label);
  put_prefixed(out, curve25519);
  out.push_back(fallback ? 1 : 0);
  return out;
}

Result<void> verify_ed25519(ByteView public_key, ByteView message, ByteView signature) {
  if (public_key.size() != kEd25519PublicKeySize || !ed25519_is_valid_public_key(public_key)) {
    return fail(CryptoErrorKind::InvalidKey, "ed25519");
  }
  if (signature.size() != kEd25519SignatureSize) {
    return fail(CryptoErrorKind::InvalidInput, "signature");
  }
  if (auto ok = ed25519_verify(public_key, message, signature); !ok) {
    return fail(ok.error().kind, "signature does not verify");
  }
  return {};
}

}  // namespace orlind::crypto
