#include "proto/device_keys.h"

#include "crypto/device_keys.h"
#include "keys.pb.h"

namespace orlind::proto {
namespace {

using crypto::CryptoErrorKind;
using crypto::fail;

crypto::ByteView view_of(std::string_view s) {
  return crypto::bytes_of(s);
}

}  // namespace

std::string device_keys_signing_bytes(const v1::DeviceKeys& keys) {
  return crypto::device_keys_signing_bytes(keys.user_id(), keys.device_id(), keys.curve25519(),
                                           keys.ed25519(), keys.mls_signature_key());
}

crypto::Result<void> verify_device_keys(const v1::DeviceKeys& keys) {
  auto ok = crypto::verify_ed25519(
      view_of(keys.ed25519()), view_of(device_keys_signing_bytes(keys)), view_of(keys.signature()));
  if (!ok && ok.error().kind == CryptoErrorKind::BadSignature) {
    return fail(CryptoErrorKind::BadSignature, "device keys");
  }
  return ok;
}

crypto::Result<void> verify_one_time_key(const v1::OneTimeKey& key,
                                         std::string_view signer_ed25519) {
  if (key.curve25519().size() != 32) return fail(CryptoErrorKind::InvalidKey, "curve25519");
  auto ok = crypto::verify_ed25519(
      view_of(signer_ed25519),
      view_of(crypto::one_time_key_signing_bytes(key.curve25519(), key.fallback())),
      view_of(key.signature()));
  if (!ok && ok.error().kind == CryptoErrorKind::BadSignature) {
    return fail(CryptoErrorKind::BadSignature, "one-time key");
  }
  return ok;
}

}  // namespace orlind::proto
