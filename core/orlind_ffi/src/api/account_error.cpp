#include "api/account_error.h"

namespace orlind::ffi::api {
namespace {

using Failure = messenger::facade::AccountFailure;
using Code = v1::Error::Code;

AccountErrorKind server_kind(std::uint16_t status, Code code, Failure::Refusal refusal) {
  using K = AccountErrorKind;
  using R = Failure::Refusal;
  if (refusal == R::wrong_pin) return K::wrong_pin;
  if (refusal == R::approval_needed) return K::approval_needed;
  if (status == 409 && (code == v1::Error::Unspecified || code == v1::Error::Blocked)) {
    return K::already_registered;
  }
  if (refusal == R::pin_locked) return K::pin_locked;
  if (status == 404 || code == v1::Error::NotFound) return K::not_found;
  if (status == 401 || code == v1::Error::Unauthorized) return K::wrong_code;
  if (status == 429 || code == v1::Error::RateLimited) return K::rate_limited;
  if (status == 403 || code == v1::Error::Blocked) return K::not_allowed;
  if (status == 400 || code == v1::Error::BadRequest) return K::invalid;
  return K::server;
}

AccountError without_lock(Failure& error) {
  AccountError out;
  switch (error.kind) {
    case Failure::Kind::network:
      out.kind = AccountErrorKind::network;
      out.message = std::move(error.message);
      return out;
    case Failure::Kind::bad_response:
    case Failure::Kind::no_credentials:
      out.kind = AccountErrorKind::server;
      out.message = std::move(error.message);
      return out;
    case Failure::Kind::server:
      break;
  }
  // Codes above the enumeration already read as Unspecified in the client.
  out.kind = server_kind(error.status, static_cast<Code>(error.code), error.refusal);
  out.retry_after_s = error.retry_after_s;
  out.message = error.message.empty() ? "server error " + std::to_string(error.status)
                                      : std::move(error.message);
  return out;
}

}  // namespace

AccountError account_error(Failure error) {
  AccountError out = without_lock(error);
  if (!error.lock) return out;
  Failure::Lock& lock = *error.lock;
  out.pin_set = lock.pin_set;
  out.attempts_left = lock.attempts_left;
  out.locked_until_ms = lock.locked_until_ms;
  out.recovery_wait_s = lock.recovery_wait_s;
  if (!lock.approval_id.empty() && !lock.approval_secret.empty()) {
    out.kind = AccountErrorKind::approval_needed;
    out.approval_id = std::move(lock.approval_id);
    out.approval_secret = std::move(lock.approval_secret);
    out.approval_ready_at_ms = lock.approval_ready_at_ms;
    out.approval_expires_at_ms = lock.approval_expires_at_ms;
  }
  return out;
}

}  // namespace orlind::ffi::api
