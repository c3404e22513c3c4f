// The encryption self-test; the core runs it (messenger/facade/core.h).
#include "api/bodies.h"
#include "messenger/facade/core.h"

namespace orlind::ffi::fn {

std::expected<std::string, PlainError> body(core_crypto_self_test& call) {
  auto out = messenger::facade::crypto_self_test(call.a0);
  if (!out) return std::unexpected(PlainError{std::move(out.error())});
  return std::move(*out);
}

}  // namespace orlind::ffi::fn
