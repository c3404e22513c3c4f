#pragma once

// Strict JSON records, declared once for both directions:
//
//   struct Quote {
//     std::string text;
//     bool outgoing = false;
//     std::optional<std::string> author;
//     std::vector<std::string> targets;
//     static constexpr auto json_fields() {
//       using json::field;
//       return json::fields(field("text", &Quote::text),           // required, always written
//                           field("outgoing", &Quote::outgoing),
//                           field("author", &Quote::author),       // optional: written when set
//                           field("targets", &Quote::targets).omit_empty());
//     }
//   };
//
// Writing: one compact object, members in field order, following each
// field's write rule. Reading: an object whose members come in any order
// (unknown keys are checked and skipped, a known key given twice fails, a
// missing required key fails, the first in field order being reported), or an
// array of the values in field order (positional form: a short array leaves
// the missing trailing fields at their defaults unless one is required, a
// long one fails). Anything else fails. Fields that are not required keep the
// value a default-constructed record gives them when their key is absent.
//
// Field rules, by member type and modifier:
//   T                 required; always written
//   std::optional<T>  not required, null reads as absent; written only when set
//   .defaulted()      not required; always written
//   .omit_empty()     not required; written only when not empty (texts, lists)
//   .omit_default()   not required; written only when unequal to T{} (0, false)
//   .write_null()     (optional only) written as null when unset

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/codec.h"
#include "util/expected.h"

namespace orlind::json {

namespace detail {

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Calls f(std::integral_constant<size_t, I>) for I = 0..N-1 until it returns true.
template <std::size_t N, typename F>
constexpr bool for_each_until(F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::integral_constant<std::size_t, I>{}) || ...);
  }
  (std::make_index_sequence<N>{});
}

}  // namespace detail

enum class WriteRule { always, when_set, when_not_empty, when_not_default, null_when_unset };

template <typename C, typename M, typename Co = Codec<M>>
struct Field {
  using Member = M;
  using Coder = Co;

  std::string_view key;
  M C::*member;
  bool required;
  WriteRule write;

  constexpr Field defaulted() const { return {key, member, false, write}; }
  // The member's value written and read by codec `Other` instead of its type's own.
  template <typename Other>
  constexpr Field<C, M, Other> coded() const {
    return {key, member, required, write};
  }
  constexpr Field omit_empty() const requires requires(const M& m) { m.empty(); }
  { return {key, member, false, WriteRule::when_not_empty}; }
  constexpr Field omit_default()
      const requires std::equality_comparable<M> && std::is_default_constructible_v<M> {
    return {key, member, false, WriteRule::when_not_default};
  }
  constexpr Field write_null() const requires detail::is_optional<M> {
    return {key, member, false, WriteRule::null_when_unset};
  }
};

// A field named `key` held in `member`; rules by type as above.
template <typename C, typename M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  if constexpr (detail::is_optional<M>) {
    return {key, member, false, WriteRule::when_set};
  } else {
    return {key, member, true, WriteRule::always};
  }
}

template <typename... F>
constexpr std::tuple<F...> fields(F... f) {
  return {f...};
}

// A record type: one that declares `static constexpr auto json_fields()`.
template <typename T>
concept Record = requires {
  T::json_fields();
};

// Handles a member whose key the record does not know; the handler must read
// or skip the value. Without one, such values are checked and skipped.
using UnknownKey = std::function<std::expected<void, Error>(const std::string& key, Reader&)>;

// Appends the record's members to an object the caller has opened, so another
// record may carry them inline among its own.
template <Record T>
void write_members(Writer& w, const T& v) {
  static constexpr auto fs = T::json_fields();
  constexpr std::size_t n = std::tuple_size_v<std::remove_const_t<decltype(fs)>>;
  detail::for_each_until<n>([&](auto index) {
    constexpr std::size_t i = decltype(index)::value;
    constexpr WriteRule rule = std::get<i>(fs).write;
    const auto& f = std::get<i>(fs);
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    const M& m = v.*(f.member);
    bool write = true;
    if constexpr (rule == WriteRule::when_set) {
      write = m.has_value();
    } else if constexpr (rule == WriteRule::when_not_empty) {
      write = !m.empty();
    } else if constexpr (rule == WriteRule::when_not_default) {
      write = !(m == M{});
    }
    if (write) {
      w.key(f.key);
      std::remove_cvref_t<decltype(f)>::Coder::write(w, m);
    }
    return false;
  });
}

// Reads a record in object or positional form, handing unknown keys of the
// object form to `unknown` when one is given.
template <Record T>
std::expected<void, Error> read_record(Reader& r, T& v, const UnknownKey& unknown = {}) {
  static constexpr auto fs = T::json_fields();
  constexpr std::size_t n = std::tuple_size_v<std::remove_const_t<decltype(fs)>>;
  auto kind = r.peek();
  ORLIND_TRY(kind);

  if (*kind == Kind::object) {
    if (auto b = r.begin_object(); !b) return b;
    std::array<bool, n> seen{};
    std::string key;
    while (true) {
      auto more = r.next_key(key);
      ORLIND_TRY(more);
      if (!*more) break;
      std::expected<void, Error> result;
      const std::size_t at = r.offset();
      const bool known = detail::for_each_until<n>([&](auto index) {
        constexpr std::size_t i = decltype(index)::value;
        const auto& f = std::get<i>(fs);
        if (f.key != key) return false;
        if (seen[i]) {
          result = std::unexpected(
              Error{ErrorKind::repeated_key, "repeated key \"" + std::string(f.key) + "\"", at});
        } else {
          seen[i] = true;
          result = std::remove_cvref_t<decltype(f)>::Coder::read(r, v.*(f.member));
        }
        return true;
      });
      if (!known) result = unknown ? unknown(key, r) : r.skip_value();
      if (!result) return result;
    }
    std::expected<void, Error> missing;
    detail::for_each_until<n>([&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const auto& f = std::get<i>(fs);
      if (seen[i] || !f.required) return false;
      missing = r.fail(ErrorKind::missing_key, "missing key \"" + std::string(f.key) + "\"");
      return true;
    });
    return missing;
  }

  if (*kind == Kind::array) {
    if (auto b = r.begin_array(); !b) return b;
    std::size_t count = 0;
    bool ended = false;
    std::expected<void, Error> result;
    detail::for_each_until<n>([&](auto index) {
      const auto& f = std::get<decltype(index)::value>(fs);
      auto more = r.next_element();
      if (!more) {
        result = std::unexpected(more.error());
        return true;
      }
      if (!*more) {
        ended = true;
        return true;
      }
      result = std::remove_cvref_t<decltype(f)>::Coder::read(r, v.*(f.member));
      ++count;
      return !result;
    });
    if (!result) return result;
    if (!ended) {
      auto more = r.next_element();
      ORLIND_TRY(more);
      if (*more) return r.fail(ErrorKind::invalid_length, "array has more elements than fields");
    }
    detail::for_each_until<n>([&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const auto& f = std::get<i>(fs);
      if (i < count || !f.required) return false;
      result = r.fail(ErrorKind::invalid_length,
                      "array too short: missing \"" + std::string(f.key) + "\"");
      return true;
    });
    return result;
  }

  return r.fail(ErrorKind::wrong_type, "expected an object or an array");
}

template <Record T>
struct Codec<T> {
  static void write(Writer& w, const T& v) {
    w.begin_object();
    write_members(w, v);
    w.end_object();
  }
  static std::expected<void, Error> read(Reader& r, T& v) { return read_record(r, v); }
};

// The whole document as one value of T; only white space may follow it.
template <typename T>
std::expected<T, Error> from_json(std::string_view text) {
  Reader r(text);
  T v{};
  ORLIND_TRY(Codec<T>::read(r, v));
  ORLIND_TRY(r.finish());
  return v;
}

// The compact document of a value; fails only for a value JSON cannot hold
// (NaN, an infinity, an enumeration value without a name).
template <typename T>
std::expected<std::string, Error> to_json(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return std::move(w).finish();
}

}  // namespace orlind::json
