#pragma once

// Hex and base64 text forms of byte strings. Decoders are strict: no white
// space, no missing or extra padding, no stray bits in the last character.
// Base64 goes through libsodium's constant-time codec, so secrets may pass.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlind::util {

using Bytes = std::vector<std::uint8_t>;

enum class DecodeErrorKind {
  invalid_length,     // a length no encoding produces
  invalid_character,  // a character outside the alphabet, misplaced padding or stray bits
};

struct DecodeError {
  DecodeErrorKind kind;
  std::string message;  // names the encoding and the offset, never the input
};

// Lowercase hex, two digits a byte.
std::string to_hex(std::span<const std::uint8_t> bytes);
// Even length, digits of either case.
std::expected<Bytes, DecodeError> from_hex(std::string_view text);

// Standard alphabet with "=" padding.
std::string to_base64(std::span<const std::uint8_t> bytes);
std::expected<Bytes, DecodeError> from_base64(std::string_view text);

// URL-safe alphabet ("-", "_"), no padding.
std::string to_base64url(std::span<const std::uint8_t> bytes);
std::expected<Bytes, DecodeError> from_base64url(std::string_view text);

// Bytes of a text, for passing text where bytes are taken.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orlind::util
