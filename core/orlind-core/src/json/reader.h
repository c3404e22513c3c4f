#pragma once

// A strict pull parser over JSON text (RFC 8259): values are read in document
// order straight from the text, with no tree in between. Strings must be valid
// UTF-8; lone surrogate escapes, raw control characters, leading zeros,
// trailing commas and nesting deeper than kMaxDepth are refused.

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/error.h"
#include "util/expected.h"

namespace orlind::json {

enum class Kind { null, boolean, number, string, object, array };

class Reader {
 public:
  static constexpr int kMaxDepth = 128;

  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value, after white space; the value is not consumed.
  std::expected<Kind, Error> peek();

  std::expected<void, Error> read_null();
  std::expected<bool, Error> read_bool();
  std::expected<std::string, Error> read_string();
  // Any JSON number, rounded once to F (float or double); out_of_range when
  // it would round to an infinity, tiny values read as 0.
  template <typename F>
  requires std::is_same_v<F, float> || std::is_same_v<F, double> std::expected<F, Error>
  read_floating();
  // An integer literal (no fraction, no exponent) within T's range.
  template <typename T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)std::expected<T, Error> read_integer();

  // Objects: begin_object(), then next_key() until it gives false; after each
  // true the caller reads or skips the member's value.
  std::expected<void, Error> begin_object();
  std::expected<bool, Error> next_key(std::string& key);
  // Arrays: begin_array(), then next_element() until false, reading one value after each true.
  std::expected<void, Error> begin_array();
  std::expected<bool, Error> next_element();

  // A whole array of integers 0 to 255 (a byte string), with the same checks and errors as
  // reading it element by element; plain short literals take a quicker path.
  std::expected<void, Error> read_byte_array(std::vector<std::uint8_t>& out);

  // Checks and passes over one whole value of any kind.
  std::expected<void, Error> skip_value();

  // Only white space may remain.
  std::expected<void, Error> finish();

  std::size_t offset() const { return pos_; }
  Error error(ErrorKind kind, std::string message) const {
    return {kind, std::move(message), pos_};
  }
  std::unexpected<Error> fail(ErrorKind kind, std::string message) const {
    return std::unexpected(error(kind, std::move(message)));
  }

 private:
  struct Number {
    std::string_view text;
    bool negative = false;
    bool integer = true;  // no fraction and no exponent
  };

  void skip_white_space();
  // The next value is of `kind`; wrong_type with `what` otherwise.
  std::expected<void, Error> expect(Kind kind, const char* what);
  std::expected<Number, Error> scan_number();
  std::expected<void, Error> expect_literal(std::string_view word);
  std::expected<void, Error> push();
  std::expected<std::uint64_t, Error> magnitude(const Number& n);

  std::string_view text_;
  std::size_t pos_ = 0;
  // per open container: whether a member or element has been read yet
  std::vector<bool> started_;
};

template <typename T>
requires std::is_integral_v<T> &&
    (!std::is_same_v<T, bool>)std::expected<T, Error> Reader::read_integer() {
  ORLIND_TRY(expect(Kind::number, "expected an integer"));
  const std::size_t start = pos_;
  auto n = scan_number();
  ORLIND_TRY(n);
  auto at_start = [&](ErrorKind k, const char* m) { return std::unexpected(Error{k, m, start}); };
  if (!n->integer) return at_start(ErrorKind::wrong_type, "expected an integer");
  auto mag = magnitude(*n);
  if (!mag) return at_start(ErrorKind::out_of_range, "integer out of range");
  using U = std::make_unsigned_t<T>;
  if (n->negative) {
    if constexpr (std::is_unsigned_v<T>) {
      return at_start(ErrorKind::out_of_range, "integer out of range");
    } else {
      const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
      if (*mag > limit) return at_start(ErrorKind::out_of_range, "integer out of range");
      return static_cast<T>(static_cast<U>(0) - static_cast<U>(*mag));
    }
  }
  if (*mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    return at_start(ErrorKind::out_of_range, "integer out of range");
  }
  return static_cast<T>(*mag);
}

}  // namespace orlind::json
