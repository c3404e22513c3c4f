#pragma once

// The engine side of an open messenger as the chat and reading bodies use it: whether it
// is closed and its wake-up. A handle object without an engine is never closed and its
// wake-ups go nowhere, as commands to a stopped engine do.

#include "api/messenger_handle.h"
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

inline MessengerError closed_error() {
  return MessengerError{
      .kind = MessengerErrorKind::closed, .retry_after_s = 0, .message = "messenger is closed"};
}

}  // namespace orlind::ffi::api
