#include "proto/text.h"

#include <cstdint>

namespace orlind::proto::text {
namespace {

// Decodes one code point at s[i]; returns its length in bytes, 0 when the bytes there are
// not a valid sequence.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Advances over one code point (or one stray byte).
std::size_t step(std::string_view s, std::size_t i, char32_t& cp) {
  const std::size_t n = decode_one(s, i, cp);
  if (n == 0) {
    cp = 0xFFFD;
    return 1;
  }
  return n;
}

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode_one(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size(); i += step(s, i, cp)) ++count;
  return count;
}

std::string_view cut_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  char32_t cp;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += step(s, i, cp);
  return s.substr(0, i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-space code point ended.
  std::size_t end = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = step(s, i, cp);
    i += n;
    if (!is_space(cp)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  char32_t cp;
  while (start < s.size()) {
    const std::size_t n = step(s, start, cp);
    if (!is_space(cp)) break;
    start += n;
  }
  return trim_end(s.substr(start));
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_space = false;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = step(s, i, cp);
    if (is_space(cp)) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.append(s.substr(i, n));
      in_space = false;
    }
    i += n;
  }
  return out;
}

bool is_hex(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

}  // namespace orlind::proto::text
