/*
 * Makes envelope ids and tells whether a content has a body to be treated as unsupported.
 * may_need_raw looks at the parsed content alone; unknown_body gives the verdict and, for an unset
 * body, scans the raw bytes, since parsing leaves an empty content and an unrecognised field
 * looking alike. The scan walks the protobuf wire format with one cursor that varint and skip move
 * forward.
 */
#include "messenger/base/unsupported.h"

#include "proto/envelopes.h"
#include "util/uuid.h"

namespace orlind::messenger {

namespace engine {

std::array<std::uint8_t, 16> envelope_id(std::string_view salt, std::string_view user_id,
                                         std::uint32_t device_id) {
  // Differs on each call, so a caller that needs the same id again must pass a salt.
  if (salt.empty()) return util::Uuid::now_v7().bytes();
  return proto::derive_envelope_id(salt, user_id, device_id);
}

}  // namespace engine

namespace unsupported_engine {

using C = v1::Content;

namespace {

// Low seven bits come first: AC 02 gives 0x2C + (2 << 7) = 300. Fails when input ends or a tenth
// byte still has its continue bit.
bool varint(const unsigned char*& p, const unsigned char* end, std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    const unsigned char b = *p++;
    out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Skips one value of wire type `type`; groups nest at most 100 deep. False when malformed.
bool skip(const unsigned char*& p, const unsigned char* end, std::uint64_t type,
          std::uint64_t number, int depth) {
  std::uint64_t n = 0;
  switch (type) {
    case 0: return varint(p, end, n);
    case 1:
      if (end - p < 8) return false;
      p += 8;
      return true;
    case 2:
      // The length is checked against the bytes left before p moves, so p cannot pass end.
      if (!varint(p, end, n) || n > static_cast<std::uint64_t>(end - p)) return false;
      p += n;
      return true;
    case 3:
      if (depth >= 100) return false;
      for (;;) {
        std::uint64_t key = 0;
        if (!varint(p, end, key)) return false;
        if ((key >> 3) == 0 || (key & 7) > 5) return false;
        // An end-group key must repeat the number of the group it closes.
        if ((key & 7) == 4) return (key >> 3) == number;
        if (!skip(p, end, key & 7, key >> 3, depth + 1)) return false;
      }
    case 5:
      if (end - p < 4) return false;
      p += 4;
      return true;
    default: return false;  // an end-group without its start
  }
}

// Whether the keys read before the first malformed one name a field outside 1-4.
bool names_body_field(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  bool outside = false;
  while (p < end) {
    std::uint64_t key = 0;
    if (!varint(p, end, key)) break;
    const std::uint64_t number = key >> 3, type = key & 7;
    if (number == 0 || type > 5) break;
    // Noted before the value is skipped, so a truncated field still counts: key 0x2A is field 5,
    // type 2.
    if (number > 4) outside = true;
    if (!skip(p, end, type, number, 0)) break;
  }
  return outside;
}

}  // namespace

bool may_need_raw(const C& content) {
  switch (content.body_case()) {
    case C::BODY_NOT_SET:
    case C::kPaymentRequest:
    case C::kPaymentReceipt:
      return true;
    case C::kChatMessage:
      return content.chat_message().body_case() == v1::ChatMessage::BODY_NOT_SET;
    case C::kBotMessage:
      // An absent message would read as the default one, whose body is also unset.
      return content.bot_message().has_message() &&
             content.bot_message().message().body_case() == v1::ChatMessage::BODY_NOT_SET;
    default:
      return false;
  }
}

bool unknown_body(C::BodyCase body, std::optional<std::string_view> raw) {
  if (body == C::kPaymentRequest || body == C::kPaymentReceipt) return true;
  // Without raw bytes an unset body is not called unknown.
  if (body != C::BODY_NOT_SET || !raw) return false;
  return names_body_field(*raw);
}

}  // namespace unsupported_engine
}  // namespace orlind::messenger
