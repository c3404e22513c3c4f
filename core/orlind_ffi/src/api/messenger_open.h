#pragma once

// The open behind the call interface's messenger open: the core messenger of a
// configuration, its background workers (the block-list refresh and the profile photo
// refresher) and the handle object over them. The interface opens with the core's default
// options; tests give their own, a clock among them.

#include <expected>

#include "api/messenger_handle.h"
#include "messenger/facade/messenger.h"
#include "orlind_ffi_gen/functions.h"

namespace orlind::ffi::api {

// The store key in `config` is wiped whatever the outcome.
std::expected<NewHandle<objects::Messenger>, MessengerError> open_messenger(
    MessengerConfig& config, messenger::OpenOptions options);

}  // namespace orlind::ffi::api
