#include "api/account_error.h"

#include "crypto/secret_bytes.h"

namespace orlind::ffi::api {
namespace {

using account::accounts::ApiError;
using Code = v1::Error::Code;

AccountErrorKind server_kind(std::uint16_t status, Code code, const std::string& message) {
  using K = AccountErrorKind;
  // The texts are the service's own and compared whole, byte for byte.
  if (status == 401 && message == "wrong pin") return K::wrong_pin;
  if (status == 409 && message == "approval needed") return K::approval_needed;
  if (status == 409 && (code == v1::Error::Unspecified || code == v1::Error::Blocked)) {
    return K::already_registered;
  }
  if (status == 429 && message == "pin locked") return K::pin_locked;
  if (status == 404 || code == v1::Error::NotFound) return K::not_found;
  if (status == 401 || code == v1::Error::Unauthorized) return K::wrong_code;
  if (status == 429 || code == v1::Error::RateLimited) return K::rate_limited;
  if (status == 403 || code == v1::Error::Blocked) return K::not_allowed;
  if (status == 400 || code == v1::Error::BadRequest) return K::invalid;
  return K::server;
}

}  // namespace

AccountError account_error(ApiError error) {
  AccountError out;
  switch (error.kind) {
    case ApiError::Kind::Network:
      out.kind = AccountErrorKind::network;
      out.message = std::move(error.message);
      return out;
    case ApiError::Kind::BadResponse:
      out.kind = AccountErrorKind::server;
      out.message = std::move(error.message);
      return out;
    case ApiError::Kind::Server:
      break;
  }
  // Codes above the enumeration already read as Unspecified in the client.
  out.kind = server_kind(error.status, error.code, error.message);
  out.retry_after_s = error.retry_after_s;
  out.message = error.message.empty() ? "server error " + std::to_string(error.status)
                                      : std::move(error.message);
  return out;
}

AccountError account_error(account::accounts::RegisterError error) {
  AccountError out = account_error(std::move(error.error));
  if (!error.lock) return out;
  v1::RegistrationLockInfo& lock = *error.lock;
  out.pin_set = lock.pin_set();
  out.attempts_left = lock.attempts_left();
  out.locked_until_ms = lock.locked_until_ms();
  out.recovery_wait_s = lock.recovery_wait_s();
  if (!lock.approval_id().empty() && !lock.approval_secret().empty()) {
    out.kind = AccountErrorKind::approval_needed;
    out.approval_id.assign(lock.approval_id().begin(), lock.approval_id().end());
    out.approval_secret.assign(lock.approval_secret().begin(), lock.approval_secret().end());
    out.approval_ready_at_ms = lock.approval_ready_at_ms();
    out.approval_expires_at_ms = lock.approval_expires_at_ms();
  }
  crypto::wipe(*lock.mutable_approval_secret());
  return out;
}

AccountError no_credentials_error() {
  AccountError out;
  out.kind = AccountErrorKind::server;
  out.message = "no credentials in response";
  return out;
}

}  // namespace orlind::ffi::api
