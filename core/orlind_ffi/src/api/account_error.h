#pragma once

// The error of the account calls made before sign-in, from the facade's account failure.
// The conversion is total: every failure of those calls reaches the app as one of these.

#include "messenger/facade/accounts.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::api {

// The kind by the first rule that matches (the status outranks the code), the service's
// message or "server error <status>", and its retry time; then the answer's
// registration-lock details, where an approval id and secret together make it an approval
// to wait for. A failure for want of credentials is a server error with its own text.
AccountError account_error(messenger::facade::AccountFailure failure);

}  // namespace orlind::ffi::api
