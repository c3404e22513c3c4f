// Small UTF-8 text helpers for the protocol's field limits ("characters" are code points).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlind::proto::text {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s);

// Number of code points; a byte that does not start a valid sequence counts as one.
std::size_t count_chars(std::string_view s);

// The first `n` code points of `s`.
std::string_view cut_chars(std::string_view s, std::size_t n);

// Unicode White_Space removed at both ends / at the end.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

bool is_blank(std::string_view s);

// Every run of white space replaced by one space (ends are kept as a single space).
std::string collapse_whitespace(std::string_view s);

// Trim, then keep at most `n` code points.
inline std::string trim_cut(std::string_view s, std::size_t n) {
  return std::string(cut_chars(trim(s), n));
}

bool is_hex(std::string_view s);

}  // namespace orlind::proto::text
