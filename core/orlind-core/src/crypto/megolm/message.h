// Megolm message framing: version byte, message index, ciphertext, truncated MAC and the
// session's Ed25519 signature over everything before it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "crypto/megolm/error.h"

namespace orlind::crypto::megolm {

inline constexpr std::uint8_t kVersionTruncatedMac = 3;  // 8-byte MAC
inline constexpr std::uint8_t kVersionFullMac = 4;       // 32-byte MAC
inline constexpr std::size_t kTruncatedMacLength = 8;
inline constexpr std::size_t kFullMacLength = 32;
inline constexpr std::size_t kSignatureLength = 64;

struct MegolmMessage {
  std::uint8_t version = kVersionTruncatedMac;
  std::uint32_t message_index = 0;
  std::span<const std::uint8_t> ciphertext;
  std::span<const std::uint8_t> mac;
  std::span<const std::uint8_t> signature;
  std::span<const std::uint8_t> mac_covered;        // version byte and body
  std::span<const std::uint8_t> signature_covered;  // all but the signature

  // Views into `bytes`, which must outlive the result. Refuses an empty message, another
  // version byte, a message shorter than its MAC and signature need, and a body whose
  // index (field 1, 32 bits) or ciphertext (field 2) is missing or does not decode.
  static std::expected<MegolmMessage, MegolmError> decode(std::span<const std::uint8_t> bytes);
};

// Version byte, index and ciphertext; the caller appends MAC and signature.
std::vector<std::uint8_t> encode_message_body(std::uint32_t index,
                                              std::span<const std::uint8_t> ciphertext);

}  // namespace orlind::crypto::megolm
