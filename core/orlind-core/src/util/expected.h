#pragma once
// Passing a failure up: `if (!r) return util::error_of(r);` says what
// `return std::unexpected(r.error());` says without naming the result twice. The error keeps
// its own type, so the caller's result converts it where it converts (a store error into an
// engine error, say). A function rather than a macro: the early return stays in sight.
#include <expected>

namespace orlind::util {

template <typename T, typename E>
std::unexpected<E> error_of(const std::expected<T, E>& result) {
  return std::unexpected<E>(result.error());
}

}  // namespace orlind::util
