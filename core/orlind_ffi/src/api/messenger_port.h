#pragma once

// The engine side of an open messenger as the chat and reading bodies use it: whether it
// is closed and its wake-up. A handle object without an engine is never closed and its
// wake-ups go nowhere, as commands to a stopped engine do.

#include <expected>

#include "api/convert.h"
#include "api/messenger_handle.h"
#include "call/function.h"
#include "messenger/messenger.h"
#include "messenger/outbound/send_text.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::api {

inline bool closed(const objects::Messenger& m) {
  return m.core && m.core->closed();
}

inline messenger::outbound::SendPort port_of(objects::Messenger& m) {
  messenger::Messenger* core = m.core.get();
  return {*m.shared, [core] { return core != nullptr && core->closed(); },
          [core] {
            if (core != nullptr) core->wake();
          }};
}

// A core result without a value, as the interface answers it.
inline std::expected<Unit, MessengerError> unit_answer(
    std::expected<void, messenger::MessengerError> r) {
  if (!r) return std::unexpected(convert::error(std::move(r.error())));
  return Unit{};
}

inline MessengerError closed_error() {
  return MessengerError{
      .kind = MessengerErrorKind::closed, .retry_after_s = 0, .message = "messenger is closed"};
}

}  // namespace orlind::ffi::api
