#pragma once

// The error of the account calls made before sign-in, from the account
// client's errors. Both conversions are total: every failure of those calls
// reaches the app as one of these.

#include "account/api_error.h"
#include "account/register.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi::api {

// The kind by the first rule that matches (the status outranks the code),
// the service's message or "server error <status>", and its retry time; no
// registration-lock details.
AccountError account_error(account::accounts::ApiError error);

// As above, then the answer's registration-lock details; an approval id and
// secret together make it an approval to wait for.
AccountError account_error(account::accounts::RegisterError error);

// The error of a call whose answer carried no credentials.
AccountError no_credentials_error();

}  // namespace orlind::ffi::api
