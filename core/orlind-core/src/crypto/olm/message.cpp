#include "crypto/olm/message.h"

#include <algorithm>

#include "crypto/olm/detail/wire.h"
#include "util/expected.h"

namespace orlind::crypto::olm {

namespace {

using olm_detail::WireReader;
using K = OlmError::Kind;

constexpr std::uint64_t kTagRatchetKey = 0x0A;
constexpr std::uint64_t kTagChainIndex = 0x10;
constexpr std::uint64_t kTagCiphertext = 0x22;
constexpr std::uint64_t kTagOneTimeKey = 0x0A;
constexpr std::uint64_t kTagBaseKey = 0x12;
constexpr std::uint64_t kTagIdentityKey = 0x1A;
constexpr std::uint64_t kTagMessage = 0x22;

std::expected<void, OlmError> check_version(std::span<const std::uint8_t> bytes,
                                            std::size_t min_size) {
  if (bytes.empty()) return std::unexpected(OlmError::make(K::BadMessageFormat, "empty message"));
  if (bytes[0] != kMessageVersion) {
    return std::unexpected(OlmError::make(K::BadMessageVersion, "unsupported message version"));
  }
  if (bytes.size() < min_size) {
    return std::unexpected(OlmError::make(K::BadMessageFormat, "message too short"));
  }
  return {};
}

bool take_key(std::span<const std::uint8_t> value, Curve25519PublicKey& out) {
  if (value.size() != out.bytes.size()) return false;
  std::copy(value.begin(), value.end(), out.bytes.begin());
  return true;
}

}  // namespace

std::expected<NormalMessage, OlmError> NormalMessage::decode(std::span<const std::uint8_t> bytes) {
  ORLIND_TRY(check_version(bytes, 1 + kMacLength));
  NormalMessage m;
  auto payload = bytes.subspan(1, bytes.size() - 1 - kMacLength);
  WireReader r(payload);
  bool have_key = false, have_index = false, have_ciphertext = false;
  while (!r.done()) {
    auto f = r.next();
    if (!f) return std::unexpected(OlmError::make(K::BadMessageFormat, "malformed message field"));
    if (f->tag == kTagRatchetKey) {
      if (!take_key(f->bytes, m.ratchet_key)) {
        return std::unexpected(OlmError::make(K::BadMessageFormat, "ratchet key is not 32 bytes"));
      }
      have_key = true;
    } else if (f->tag == kTagChainIndex) {
      m.chain_index = f->number;
      have_index = true;
    } else if (f->tag == kTagCiphertext) {
      m.ciphertext.assign(f->bytes.begin(), f->bytes.end());
      have_ciphertext = true;
    }
  }
  if (!have_key || !have_index || !have_ciphertext) {
    return std::unexpected(OlmError::make(K::BadMessageFormat, "message misses a field"));
  }
  m.authenticated.assign(bytes.begin(), bytes.end() - kMacLength);
  std::copy(bytes.end() - kMacLength, bytes.end(), m.mac.begin());
  return m;
}

std::vector<std::uint8_t> NormalMessage::encode_unauthenticated(
    const Curve25519PublicKey& ratchet_key, std::uint64_t chain_index,
    std::span<const std::uint8_t> ciphertext) {
  std::vector<std::uint8_t> out;
  out.reserve(1 + 2 + 32 + 11 + 4 + ciphertext.size() + kMacLength);
  out.push_back(kMessageVersion);
  olm_detail::put_bytes_field(out, kTagRatchetKey, ratchet_key.bytes);
  olm_detail::put_varint_field(out, kTagChainIndex, chain_index);
  olm_detail::put_bytes_field(out, kTagCiphertext, ciphertext);
  return out;
}

std::string SessionKeys::session_id() const {
  std::array<std::uint8_t, 96> buf;
  std::copy(identity_key.bytes.begin(), identity_key.bytes.end(), buf.begin());
  std::copy(base_key.bytes.begin(), base_key.bytes.end(), buf.begin() + 32);
  std::copy(one_time_key.bytes.begin(), one_time_key.bytes.end(), buf.begin() + 64);
  return olm_detail::base64_unpadded(crypto::sha256(buf));
}

std::expected<PreKeyMessage, OlmError> PreKeyMessage::decode(std::span<const std::uint8_t> bytes) {
  ORLIND_TRY(check_version(bytes, 1));
  PreKeyMessage m;
  WireReader r(bytes.subspan(1));
  bool have_otk = false, have_base = false, have_identity = false, have_message = false;
  while (!r.done()) {
    auto f = r.next();
    if (!f) return std::unexpected(OlmError::make(K::BadMessageFormat, "malformed message field"));
    bool ok = true;
    if (f->tag == kTagOneTimeKey) {
      ok = take_key(f->bytes, m.keys.one_time_key);
      have_otk = true;
    } else if (f->tag == kTagBaseKey) {
      ok = take_key(f->bytes, m.keys.base_key);
      have_base = true;
    } else if (f->tag == kTagIdentityKey) {
      ok = take_key(f->bytes, m.keys.identity_key);
      have_identity = true;
    } else if (f->tag == kTagMessage) {
      m.message.assign(f->bytes.begin(), f->bytes.end());
      have_message = true;
    }
    if (!ok) return std::unexpected(OlmError::make(K::BadMessageFormat, "key is not 32 bytes"));
  }
  if (!have_otk || !have_base || !have_identity || !have_message) {
    return std::unexpected(OlmError::make(K::BadMessageFormat, "pre-key message misses a field"));
  }
  return m;
}

std::vector<std::uint8_t> PreKeyMessage::encode() const {
  std::vector<std::uint8_t> out;
  out.reserve(1 + 3 * 34 + 4 + message.size());
  out.push_back(kMessageVersion);
  olm_detail::put_bytes_field(out, kTagOneTimeKey, keys.one_time_key.bytes);
  olm_detail::put_bytes_field(out, kTagBaseKey, keys.base_key.bytes);
  olm_detail::put_bytes_field(out, kTagIdentityKey, keys.identity_key.bytes);
  olm_detail::put_bytes_field(out, kTagMessage, message);
  return out;
}

std::expected<std::string, OlmError> pre_key_session_id(std::span<const std::uint8_t> bytes) {
  auto m = PreKeyMessage::decode(bytes);
  ORLIND_TRY(m);
  return m->keys.session_id();
}

}  // namespace orlind::crypto::olm
