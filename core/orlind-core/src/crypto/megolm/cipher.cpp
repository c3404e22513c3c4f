#include "crypto/megolm/cipher.h"

namespace orlind::crypto::megolm {

namespace {
using namespace olm_detail;
using K = MegolmError::Kind;

SecretBytes message_keys(const Ratchet& ratchet) {
  return hkdf({}, ratchet.data(), "MEGOLM_KEYS", 80);
}
}  // namespace

std::vector<std::uint8_t> seal_message(const Ratchet& ratchet, const Ed25519KeyPair& signing_key,
                                       std::span<const std::uint8_t> plaintext) {
  SecretBytes keys = message_keys(ratchet);
  Bytes ciphertext = aes_encrypt(keys.view().subspan(0, 32), keys.view().subspan(64, 16),
                                        plaintext);
  Bytes out = encode_message_body(ratchet.counter(), ciphertext);
  auto mac = hmac_sha256(keys.view().subspan(32, 32), out);
  out.insert(out.end(), mac.begin(), mac.begin() + kTruncatedMacLength);
  auto sig = signing_key.sign(out);
  out.insert(out.end(), sig.begin(), sig.end());
  return out;
}

std::expected<SecretBytes, MegolmError> open_message(const Ratchet& ratchet,
                                                     const MegolmMessage& message) {
  if (message.mac.size() != kTruncatedMacLength) {
    return std::unexpected(MegolmError::make(K::MacLength, "MAC of the wrong length"));
  }
  SecretBytes keys = message_keys(ratchet);
  auto mac = hmac_sha256(keys.view().subspan(32, 32), message.mac_covered);
  bool ok = constant_time_equal(ByteView(mac.data(), kTruncatedMacLength), message.mac);
  if (!ok) return std::unexpected(MegolmError::make(K::BadMac, "invalid MAC"));
  auto plain = aes256_cbc_decrypt(keys.view().subspan(0, 32), keys.view().subspan(64, 16),
                                  message.ciphertext);
  if (!plain) return std::unexpected(MegolmError::make(K::BadPadding, "invalid padding"));
  return std::move(*plain);
}

}  // namespace orlind::crypto::megolm
