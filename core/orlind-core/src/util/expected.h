#pragma once
// Passing a failure up. `ORLIND_TRY(r);` says what `if (!r) return std::unexpected(r.error());`
// says without naming the result three times; the macro's name keeps the early return in
// sight. The error keeps its own type, so the caller's result converts it where it converts
// implicitly (a store error into an engine error, say); where the caller's error is made by a
// named conversion, `ORLIND_TRY_MAP(conversion, r);` applies it. Each evaluates its result
// expression once: `ORLIND_TRY(store.put(row));` runs `put` once. A named result is copied
// from, a temporary or `std::move(r)` moved from.
//
// `ORLIND_TRY_ASSIGN(auto row, store.get(id));` declares `row` as the value and returns the
// error otherwise. It expands to more than one statement, so it stands in a block of its own,
// never as the lone body of an unbraced `if`.
#include <expected>
#include <utility>

#define ORLIND_TRY(...)                                                              \
  do {                                                                               \
    auto&& orlind_try_result_ = (__VA_ARGS__);                                       \
    if (!orlind_try_result_)                                                         \
      return ::std::unexpected(                                                      \
          ::std::forward<decltype(orlind_try_result_)>(orlind_try_result_).error()); \
  } while (false)

#define ORLIND_TRY_MAP(conversion, ...)                                                          \
  do {                                                                                           \
    auto&& orlind_try_result_ = (__VA_ARGS__);                                                   \
    if (!orlind_try_result_)                                                                     \
      return ::std::unexpected(                                                                  \
          conversion(::std::forward<decltype(orlind_try_result_)>(orlind_try_result_).error())); \
  } while (false)

#define ORLIND_TRY_JOIN_(a, b) a##b
#define ORLIND_TRY_NAME_(line) ORLIND_TRY_JOIN_(orlind_try_assign_, line)
#define ORLIND_TRY_ASSIGN(declaration, ...) \
  ORLIND_TRY_ASSIGN_(ORLIND_TRY_NAME_(__LINE__), declaration, __VA_ARGS__)
#define ORLIND_TRY_ASSIGN_(result, declaration, ...)                                       \
  auto&& result = (__VA_ARGS__);                                                           \
  if (!result) return ::std::unexpected(::std::forward<decltype(result)>(result).error()); \
  declaration = *::std::forward<decltype(result)>(result)

namespace orlind::util {

// The function form, for a result whose error is returned as it is (`return error_of(r);`
// at the end of a branch that has already tested `r`).
template <typename T, typename E>
std::unexpected<E> error_of(const std::expected<T, E>& result) {
  return std::unexpected<E>(result.error());
}

}  // namespace orlind::util
