#pragma once
// Byte helpers for tests: hex for known-answer vectors and golden bytes, and copies
// between text and byte vectors.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlind::test_support {

using Bytes = std::vector<std::uint8_t>;

// "0a 00 ff" or "0a00ff" to bytes; white space is ignored so long values can be split.
// Any other character or an odd number of digits throws std::invalid_argument.
Bytes unhex(std::string_view text);
// The same, as a byte string.
std::string unhex_text(std::string_view text);

// Lowercase hex, two digits a byte ("0a00ff").
std::string hex(std::span<const std::uint8_t> bytes);
// Lowercase hex of a byte string with a space between bytes ("0a 00 ff").
std::string spaced_hex(std::string_view bytes);

Bytes bytes_of(std::string_view text);
std::string text_of(std::span<const std::uint8_t> bytes);

}  // namespace orlind::test_support
