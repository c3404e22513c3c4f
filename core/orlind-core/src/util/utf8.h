#pragma once

// UTF-8 text helpers. "Characters" are Unicode scalar values, never bytes.
// Counting and cutting take any bytes: each byte that is not part of a valid
// sequence counts as one character, so a cut never splits a valid character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::util {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Decodes the scalar value starting at `pos` and moves `pos` past it; none
// (and `pos` moved one byte) for an invalid sequence. `pos` must be < size.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value (U+FFFD for a surrogate or a value
// above U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// The text with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

std::size_t count_chars(std::string_view text);

// The first `max_chars` characters.
std::string_view cut_chars(std::string_view text, std::size_t max_chars);

// The longest prefix of at most `max_bytes` bytes that ends at a character boundary.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or only White_Space.
bool is_blank(std::string_view text);

}  // namespace orlind::util
