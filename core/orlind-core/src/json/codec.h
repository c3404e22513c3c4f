#pragma once

// How each C++ type is written and read: Codec<T> has
//   static void write(Writer&, const T&);
//   static std::expected<void, Error> read(Reader&, T&);
// Given here: bool, integers (range-checked, no fraction or exponent), float
// and double (any JSON number; NaN and infinities cannot be written),
// std::string, std::vector<T> (so byte strings are arrays of 0-255),
// std::optional<T> (null when absent) and enumerations named by
// json_enum_names(E) (see below). Records are in json/record.h. Other types
// add a specialisation.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/error.h"
#include "json/reader.h"
#include "json/writer.h"
#include "util/expected.h"

namespace orlind::json {

template <typename T>
struct Codec;

template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.boolean(v); }
  static std::expected<void, Error> read(Reader& r, bool& v) {
    auto b = r.read_bool();
    ORLIND_TRY(b);
    v = *b;
    return {};
  }
};

template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct Codec<T> {
  static void write(Writer& w, T v) { w.integer(v); }
  static std::expected<void, Error> read(Reader& r, T& v) {
    auto n = r.read_integer<T>();
    ORLIND_TRY(n);
    v = *n;
    return {};
  }
};

template <typename F>
requires std::is_floating_point_v<F> &&(!std::is_same_v<F, long double>)struct Codec<F> {
  static void write(Writer& w, F v) { w.number(v); }
  static std::expected<void, Error> read(Reader& r, F& v) {
    auto d = r.read_floating<F>();
    ORLIND_TRY(d);
    v = *d;
    return {};
  }
};

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static std::expected<void, Error> read(Reader& r, std::string& v) {
    auto s = r.read_string();
    ORLIND_TRY(s);
    v = std::move(*s);
    return {};
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static std::expected<void, Error> read(Reader& r, std::vector<T>& v) {
    v.clear();
    if (auto b = r.begin_array(); !b) return b;
    while (true) {
      auto more = r.next_element();
      ORLIND_TRY(more);
      if (!*more) return {};
      T e{};
      if (auto res = Codec<T>::read(r, e); !res) return res;
      v.push_back(std::move(e));
    }
  }
};

// Byte strings are the bulk of most records: read them in one pass.
template <>
struct Codec<std::vector<std::uint8_t>> {
  static void write(Writer& w, const std::vector<std::uint8_t>& v) { w.byte_array(v); }
  static std::expected<void, Error> read(Reader& r, std::vector<std::uint8_t>& v) {
    return r.read_byte_array(v);
  }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static std::expected<void, Error> read(Reader& r, std::optional<T>& v) {
    auto kind = r.peek();
    ORLIND_TRY(kind);
    if (*kind == Kind::null) {
      v.reset();
      return r.read_null();
    }
    T e{};
    if (auto res = Codec<T>::read(r, e); !res) return res;
    v = std::move(e);
    return {};
  }
};

// An enumeration is written as its name. Declare the names beside the enum,
// in its namespace, as
//   constexpr auto json_enum_names(Quality) {
//     return std::array{std::pair{Quality::low, std::string_view("Low")}, ...};
//   }
// Reading takes the name as a string, or an object with the name as its only
// key and null as its value; any other name fails (no fallback).
template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires {
  json_enum_names(E{});
};

template <NamedEnum E>
struct Codec<E> {
  static void write(Writer& w, E v) {
    for (const auto& [value, name] : json_enum_names(E{})) {
      if (value == v) return w.string(name);
    }
    w.fail(Error{ErrorKind::unknown_variant, "enumeration value without a name", w.text().size()});
  }

  static std::expected<void, Error> read(Reader& r, E& v) {
    auto kind = r.peek();
    ORLIND_TRY(kind);
    const std::size_t at = r.offset();
    std::string name;
    if (*kind == Kind::string) {
      auto s = r.read_string();
      ORLIND_TRY(s);
      name = std::move(*s);
    } else if (*kind == Kind::object) {
      if (auto b = r.begin_object(); !b) return b;
      auto more = r.next_key(name);
      ORLIND_TRY(more);
      if (!*more) return r.fail(ErrorKind::wrong_type, "expected an enumeration name");
      if (auto n = r.read_null(); !n) return n;
      std::string second;
      auto end = r.next_key(second);
      ORLIND_TRY(end);
      if (*end) return r.fail(ErrorKind::wrong_type, "expected an enumeration name");
    } else {
      return r.fail(ErrorKind::wrong_type, "expected an enumeration name");
    }
    for (const auto& [value, known] : json_enum_names(E{})) {
      if (known == name) {
        v = value;
        return {};
      }
    }
    return std::unexpected(Error{ErrorKind::unknown_variant, "unknown enumeration name", at});
  }
};

}  // namespace orlind::json
