/*
 * Converts between bytes, text and hex for the tests. Reading skips blanks and takes either letter
 * case, writing gives lower case, so the output of hex and of spaced_hex can be read back with
 * unhex. Malformed hex throws std::invalid_argument.
 */
#include "test_support/bytes.h"

#include <stdexcept>

namespace orlind::test_support {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("bad hex digit");
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string unhex_text(std::string_view text) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs: "4a" stores 4, then adds 4 * 16 + 10 =
  // 74.
  int high = -1;
  for (char c : text) {
    if (is_space(c)) continue;
    const int v = nibble(c);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex length");
  return out;
}

Bytes unhex(std::string_view text) {
  return bytes_of(unhex_text(text));
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string spaced_hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // A plain char may be signed, and a negative value would index before the digit table.
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace orlind::test_support
