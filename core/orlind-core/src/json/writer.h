#pragma once

// A compact JSON writer: no white space, keys in the order they are given.
// Text is escaped as the stored records need it: '"' and '\' with a
// backslash, \b \t \n \f \r, other characters below U+0020 as \u00xx, and
// everything else (non-ASCII, '/', U+007F) as its UTF-8 bytes. Invalid UTF-8
// is written as U+FFFD so the document always reads back.
// A non-finite number cannot be written: the writer keeps the first such
// failure, and finish() returns it.

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/error.h"

namespace orlind::json {

class Writer {
 public:
  void begin_object();
  void end_object();
  // The key of the next member of the open object.
  void key(std::string_view name);
  void begin_array();
  void end_array();

  void null();
  void boolean(bool value);
  void string(std::string_view text);
  template <typename T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)void integer(T value) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
  }
  // Room for a document of about `size` bytes, so a text holding secrets is not copied
  // (and the copy left behind) as it grows.
  void reserve(std::size_t size) { out_.reserve(size); }
  // `json`, one complete JSON value the caller vouches for (its own earlier output), as it is.
  void raw_value(std::string_view json);
  // An array of the bytes' values, as begin_array, integer for each and end_array write it.
  void byte_array(std::span<const std::uint8_t> bytes);
  // Shortest form that reads back to the same value; a float is shortest as a float.
  void number(double value);
  void number(float value);

  // Marks the document as failed (a value that has no JSON form); the first failure is kept.
  void fail(Error error) {
    if (!error_) error_ = std::move(error);
  }
  bool failed() const { return error_.has_value(); }
  const std::string& text() const { return out_; }
  // The document, or the first failure.
  std::expected<std::string, Error> finish() &&;

 private:
  void before_value();
  void write_string(std::string_view text);
  template <typename F>
  void finite_number(F value);

  std::string out_;
  // per open container: whether it holds a member or element yet
  std::vector<bool> started_;
  bool after_key_ = false;
  std::optional<Error> error_;
};

}  // namespace orlind::json
