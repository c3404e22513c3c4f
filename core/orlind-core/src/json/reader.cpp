#include "json/reader.h"

#include <charconv>

#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::json {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number whose conversion to double fell out of range is too large
// rather than too small: the power of ten of its first significant digit.
bool too_large(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  long long digits = 0;  // mantissa digits seen
  long long point = -1;  // digits before the decimal point
  long long first = -1;  // index of the first non-zero digit
  for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      point = digits;
      continue;
    }
    if (first < 0 && text[i] != '0') first = digits;
    ++digits;
  }
  if (point < 0) point = digits;
  long long exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i) {
      if (exp < 1'000'000) exp = exp * 10 + (text[i] - '0');
    }
    if (neg) exp = -exp;
  }
  if (first < 0) return false;  // zero is never out of range
  return point - first - 1 + exp > 0;
}

}  // namespace

void Reader::skip_white_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

std::expected<Kind, Error> Reader::peek() {
  skip_white_space();
  if (pos_ >= text_.size()) return fail(ErrorKind::syntax, "unexpected end of input");
  switch (text_[pos_]) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::number;
      return fail(ErrorKind::syntax, "expected a value");
  }
}

std::expected<void, Error> Reader::expect(Kind kind, const char* what) {
  auto next = peek();
  ORLIND_TRY(next);
  if (*next != kind) return fail(ErrorKind::wrong_type, what);
  return {};
}

std::expected<void, Error> Reader::expect_literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return fail(ErrorKind::syntax, "invalid literal");
  pos_ += word.size();
  return {};
}

std::expected<void, Error> Reader::read_null() {
  ORLIND_TRY(expect(Kind::null, "expected null"));
  return expect_literal("null");
}

std::expected<bool, Error> Reader::read_bool() {
  ORLIND_TRY(expect(Kind::boolean, "expected a boolean"));
  const bool value = text_[pos_] == 't';
  auto lit = expect_literal(value ? "true" : "false");
  ORLIND_TRY(lit);
  return value;
}

std::expected<Reader::Number, Error> Reader::scan_number() {
  Number n;
  const std::size_t start = pos_;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size() || !is_digit(text_[pos_]))
    return fail(ErrorKind::syntax, "invalid number");
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) {
      return fail(ErrorKind::syntax, "leading zero in number");
    }
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    n.integer = false;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_]))
      return fail(ErrorKind::syntax, "invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    n.integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_]))
      return fail(ErrorKind::syntax, "invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  n.text = text_.substr(start, pos_ - start);
  return n;
}

std::expected<std::uint64_t, Error> Reader::magnitude(const Number& n) {
  std::uint64_t value = 0;
  for (char c : n.text) {
    if (c == '-') continue;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return fail(ErrorKind::out_of_range, "integer out of range");
    }
    value = value * 10 + digit;
  }
  return value;
}

template <typename F>
requires std::is_same_v<F, float> || std::is_same_v<F, double> std::expected<F, Error>
Reader::read_floating() {
  ORLIND_TRY(expect(Kind::number, "expected a number"));
  const std::size_t start = pos_;
  auto n = scan_number();
  ORLIND_TRY(n);
  F value = 0;
  auto [ptr, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (too_large(n->text))
      return std::unexpected(Error{ErrorKind::out_of_range, "number out of range", start});
    return n->negative ? -F(0) : F(0);
  }
  if (ec != std::errc() || ptr != n->text.data() + n->text.size()) {
    return std::unexpected(Error{ErrorKind::syntax, "invalid number", start});
  }
  return value;
}

template std::expected<float, Error> Reader::read_floating<float>();
template std::expected<double, Error> Reader::read_floating<double>();

std::expected<std::string, Error> Reader::read_string() {
  ORLIND_TRY(expect(Kind::string, "expected a string"));
  ++pos_;
  std::string out;
  while (true) {
    // copy the plain run up to the next quote, backslash, control or non-ASCII byte
    std::size_t run = pos_;
    while (run < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[run]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++run;
    }
    out.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) return fail(ErrorKind::syntax, "unterminated string");
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      ++pos_;
      return out;
    }
    if (b < 0x20) return fail(ErrorKind::syntax, "control character in string");
    if (b >= 0x80) {
      std::size_t next = pos_;
      if (!util::next_scalar(text_, next))
        return fail(ErrorKind::syntax, "invalid UTF-8 in string");
      out.append(text_.substr(pos_, next - pos_));
      pos_ = next;
      continue;
    }
    // escape
    if (pos_ + 1 >= text_.size()) return fail(ErrorKind::syntax, "unterminated string");
    const char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto hex4 = [&]() -> int {
          if (pos_ + 4 > text_.size()) return -1;
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            int d = hex_value(text_[pos_ + i]);
            if (d < 0) return -1;
            v = v * 16 + d;
          }
          pos_ += 4;
          return v;
        };
        int unit = hex4();
        if (unit < 0) return fail(ErrorKind::syntax, "invalid \\u escape");
        char32_t c = static_cast<char32_t>(unit);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
          return fail(ErrorKind::syntax, "lone surrogate escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u")
            return fail(ErrorKind::syntax, "lone surrogate escape");
          pos_ += 2;
          int low = hex4();
          if (low < 0) return fail(ErrorKind::syntax, "invalid \\u escape");
          if (low < 0xDC00 || low > 0xDFFF) return fail(ErrorKind::syntax, "lone surrogate escape");
          c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
              (static_cast<char32_t>(low) - 0xDC00);
        }
        util::append_utf8(out, c);
        break;
      }
      default:
        pos_ -= 1;
        return fail(ErrorKind::syntax, "invalid escape");
    }
  }
}

std::expected<void, Error> Reader::push() {
  if (started_.size() >= static_cast<std::size_t>(kMaxDepth)) {
    return fail(ErrorKind::too_deep, "nesting too deep");
  }
  started_.push_back(false);
  ++pos_;
  return {};
}

std::expected<void, Error> Reader::begin_object() {
  ORLIND_TRY(expect(Kind::object, "expected an object"));
  return push();
}

std::expected<bool, Error> Reader::next_key(std::string& key) {
  skip_white_space();
  if (pos_ >= text_.size()) return fail(ErrorKind::syntax, "unterminated object");
  if (text_[pos_] == '}') {
    ++pos_;
    started_.pop_back();
    return false;
  }
  if (started_.back()) {
    if (text_[pos_] != ',') return fail(ErrorKind::syntax, "expected ',' or '}'");
    ++pos_;
    skip_white_space();
  }
  started_.back() = true;
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail(ErrorKind::syntax, "expected a key");
  auto k = read_string();
  ORLIND_TRY(k);
  key = std::move(*k);
  skip_white_space();
  if (pos_ >= text_.size() || text_[pos_] != ':') return fail(ErrorKind::syntax, "expected ':'");
  ++pos_;
  return true;
}

std::expected<void, Error> Reader::begin_array() {
  ORLIND_TRY(expect(Kind::array, "expected an array"));
  return push();
}

std::expected<bool, Error> Reader::next_element() {
  skip_white_space();
  if (pos_ >= text_.size()) return fail(ErrorKind::syntax, "unterminated array");
  if (text_[pos_] == ']') {
    ++pos_;
    started_.pop_back();
    return false;
  }
  if (started_.back()) {
    if (text_[pos_] != ',') return fail(ErrorKind::syntax, "expected ',' or ']'");
    ++pos_;
    skip_white_space();
    // a trailing comma: "[1,]"
    if (pos_ < text_.size() && text_[pos_] == ']')
      return fail(ErrorKind::syntax, "expected a value");
  }
  started_.back() = true;
  return true;
}

std::expected<void, Error> Reader::read_byte_array(std::vector<std::uint8_t>& out) {
  out.clear();
  if (auto b = begin_array(); !b) return b;
  while (true) {
    auto more = next_element();
    ORLIND_TRY(more);
    if (!*more) return {};
    // One to three digits without a leading zero, up to 255, followed by a delimiter; any
    // other element goes through the general path and fails there as it would have.
    const std::size_t start = pos_;
    std::size_t i = start;
    unsigned value = 0;
    while (i < text_.size() && i - start < 3 && is_digit(text_[i]))
      value = value * 10 + static_cast<unsigned>(text_[i++] - '0');
    const std::size_t length = i - start;
    if (length > 0 && value <= 255 && !(length > 1 && text_[start] == '0') && i < text_.size() &&
        (text_[i] == ',' || text_[i] == ']' || text_[i] == ' ' || text_[i] == '\t' ||
         text_[i] == '\n' || text_[i] == '\r')) {
      out.push_back(static_cast<std::uint8_t>(value));
      pos_ = i;
      continue;
    }
    auto e = read_integer<std::uint8_t>();
    ORLIND_TRY(e);
    out.push_back(*e);
  }
}

std::expected<void, Error> Reader::skip_value() {
  auto kind = peek();
  ORLIND_TRY(kind);
  switch (*kind) {
    case Kind::null:
      return expect_literal("null");
    case Kind::boolean:
      return expect_literal(text_[pos_] == 't' ? "true" : "false");
    case Kind::number: {
      auto n = scan_number();
      ORLIND_TRY(n);
      return {};
    }
    case Kind::string: {
      auto s = read_string();
      ORLIND_TRY(s);
      return {};
    }
    case Kind::object: {
      if (auto r = begin_object(); !r) return r;
      std::string key;
      while (true) {
        auto more = next_key(key);
        ORLIND_TRY(more);
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
    case Kind::array: {
      if (auto r = begin_array(); !r) return r;
      while (true) {
        auto more = next_element();
        ORLIND_TRY(more);
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
  }
  return {};
}

std::expected<void, Error> Reader::finish() {
  skip_white_space();
  if (pos_ != text_.size())
    return fail(ErrorKind::trailing, "trailing characters after the document");
  return {};
}

}  // namespace orlind::json
