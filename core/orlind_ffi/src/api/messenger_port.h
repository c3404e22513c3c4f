#pragma once

// Whether the messenger behind a handle is closed, and the answers of the bodies on it. A
// handle object without an engine is never closed and its wake-ups go nowhere, as commands
// to a stopped engine do (its facade handle is made that way).

#include <expected>

#include "api/convert.h"
#include "api/messenger_handle.h"
#include "call/function.h"
#include "messenger/facade/messenger.h"
#include "orlind_ffi_gen/wire_types.h"
#include "util/expected.h"

namespace orlind::ffi::api {

inline bool closed(const objects::Messenger& m) {
  return m.core && m.core->closed();
}

// A core result without a value, as the interface answers it.
inline std::expected<Unit, MessengerError> unit_answer(
    std::expected<void, messenger::MessengerError> r) {
  ORLIND_TRY_MAP(convert::error, std::move(r));
  return Unit{};
}

inline MessengerError closed_error() {
  return MessengerError{
      .kind = MessengerErrorKind::closed, .retry_after_s = 0, .message = "messenger is closed"};
}

}  // namespace orlind::ffi::api
