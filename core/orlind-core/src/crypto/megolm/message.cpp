#include "crypto/megolm/message.h"

#include <limits>

#include "crypto/olm/detail/wire.h"

namespace orlind::crypto::megolm {

namespace {
constexpr std::uint64_t kTagIndex = 0x08;
constexpr std::uint64_t kTagCiphertext = 0x12;
using K = MegolmError::Kind;

std::unexpected<MegolmError> malformed(std::string_view why) {
  return std::unexpected(MegolmError::make(K::Malformed, why));
}
}  // namespace

std::expected<MegolmMessage, MegolmError> MegolmMessage::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return malformed("empty message");
  MegolmMessage m;
  m.version = bytes[0];
  std::size_t mac_length = 0;
  if (m.version == kVersionTruncatedMac) {
    mac_length = kTruncatedMacLength;
  } else if (m.version == kVersionFullMac) {
    mac_length = kFullMacLength;
  } else {
    return malformed("unsupported message version");
  }
  if (bytes.size() < mac_length + kSignatureLength + 2) return malformed("message too short");

  const std::size_t body_end = bytes.size() - kSignatureLength - mac_length;
  olm_detail::WireReader r(bytes.subspan(1, body_end - 1));
  bool have_index = false, have_ciphertext = false;
  while (!r.done()) {
    auto f = r.next();
    if (!f) return malformed("message body does not decode");
    if (f->tag == kTagIndex) {
      if (f->number > std::numeric_limits<std::uint32_t>::max()) return malformed("index over 32 bits");
      m.message_index = static_cast<std::uint32_t>(f->number);
      have_index = true;
    } else if (f->tag == kTagCiphertext) {
      m.ciphertext = f->bytes;
      have_ciphertext = true;
    }
  }
  if (!have_index || !have_ciphertext) return malformed("message misses its index or ciphertext");
  m.mac_covered = bytes.subspan(0, body_end);
  m.mac = bytes.subspan(body_end, mac_length);
  m.signature_covered = bytes.subspan(0, bytes.size() - kSignatureLength);
  m.signature = bytes.subspan(bytes.size() - kSignatureLength);
  return m;
}

std::vector<std::uint8_t> encode_message_body(std::uint32_t index,
                                              std::span<const std::uint8_t> ciphertext) {
  std::vector<std::uint8_t> out;
  out.reserve(1 + 6 + 4 + ciphertext.size() + kTruncatedMacLength + kSignatureLength);
  out.push_back(kVersionTruncatedMac);
  olm_detail::put_varint_field(out, kTagIndex, index);
  olm_detail::put_bytes_field(out, kTagCiphertext, ciphertext);
  return out;
}

}  // namespace orlind::crypto::megolm
