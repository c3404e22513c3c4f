#pragma once
// A failure inside the store transaction of a messenger call: the call's own refusal,
// or a store error answered as the messenger error it maps to.
#include <utility>

#include "messenger/base/messenger_error.h"
#include "store/store_error.h"

namespace orlind::messenger {

struct CallFailure {
  MessengerError error;
  CallFailure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  CallFailure(const store::StoreError& e)                 // NOLINT(google-explicit-constructor)
      : error(MessengerError::from(e)) {}
};

}  // namespace orlind::messenger
