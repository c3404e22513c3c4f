#include "crypto/device_keys.h"

#include "crypto/ed25519.h"
#include "labels/labels.h"
#include "proto/bytes_out.h"

namespace orlind::crypto {
namespace {

ByteView view_of(std::string_view s) { return bytes_of(s); }

}  // namespace

std::string device_keys_signing_bytes(std::string_view user_id, std::uint32_t device_id,
                                      std::string_view curve25519, std::string_view ed25519,
                                      std::string_view mls_signature_key) {
  proto::BytesOut out;
  out.raw(labels::device_keys_label)
      .len_prefixed(user_id)
      .u32(device_id)
      .len_prefixed(curve25519)
      .len_prefixed(ed25519)
      .len_prefixed(mls_signature_key);
  return out.take();
}

std::string device_keys_signing_bytes(const v1::DeviceKeys& keys) {
  return device_keys_signing_bytes(keys.user_id(), keys.device_id(), keys.curve25519(),
                                   keys.ed25519(), keys.mls_signature_key());
}

std::string one_time_key_signing_bytes(std::string_view curve25519, bool fallback) {
  proto::BytesOut out;
  out.raw(labels::one_time_key_label).len_prefixed(curve25519).u8(fallback ? 1 : 0);
  return out.take();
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

Result<void> verify_device_keys(const v1::DeviceKeys& keys) {
  auto ok = verify_ed25519(view_of(keys.ed25519()), view_of(device_keys_signing_bytes(keys)),
                           view_of(keys.signature()));
  if (!ok && ok.error().kind == CryptoErrorKind::BadSignature) {
    return fail(CryptoErrorKind::BadSignature, "device keys");
  }
  return ok;
}

Result<void> verify_one_time_key(const v1::OneTimeKey& key, std::string_view signer_ed25519) {
  if (key.curve25519().size() != 32) return fail(CryptoErrorKind::InvalidKey, "curve25519");
  auto ok = verify_ed25519(view_of(signer_ed25519),
                           view_of(one_time_key_signing_bytes(key.curve25519(), key.fallback())),
                           view_of(key.signature()));
  if (!ok && ok.error().kind == CryptoErrorKind::BadSignature) {
    return fail(CryptoErrorKind::BadSignature, "one-time key");
  }
  return ok;
}

}  // namespace orlind::crypto
