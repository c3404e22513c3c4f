// The account-security calls of a signed-in device: one request with the
// device token to the messenger's current server (no fallback, no second
// try), answered with the account's security state. A refusal of the device
// (401, Unauthorized) marks the messenger logged out and stops its engine.
// The requests are the facade's (messenger/facade/account_service.h).

#include <string>
#include <utility>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "messenger/facade/account_service.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

namespace facade = messenger::facade;

AccountNoticeKind notice_kind(int kind) {
  if (kind < 1 || kind > 8) return AccountNoticeKind::other;
  return static_cast<AccountNoticeKind>(kind - 1);
}

std::expected<AccountSecurityInfo, MessengerError> security_info(
    std::expected<facade::AccountSecurity, messenger::MessengerError> s) {
  ORLIND_TRY_MAP(convert::error, std::move(s));
  AccountSecurityInfo out{.pin_set = s->pin_set,
                          .pin_since_ms = s->pin_since_ms,
                          .recovery_delay_s = s->recovery_delay_s};
  for (auto& r : s->recoveries) {
    out.recoveries.push_back({.started_at_ms = r.started_at_ms,
                              .ready_at_ms = r.ready_at_ms,
                              .device_name = std::move(r.device_name),
                              .approval = r.approval,
                              .recovery_id = std::move(r.recovery_id)});
  }
  for (auto& n : s->notices) {
    out.notices.push_back({.kind = notice_kind(n.kind),
                           .at_ms = n.at_ms,
                           .device_name = std::move(n.device_name),
                           .ready_at_ms = n.ready_at_ms});
  }
  return out;
}

}  // namespace

std::expected<AccountSecurityInfo, MessengerError> body(accounts_account_security& call) {
  return security_info(facade::account_security(call.self->handle()));
}

// The body carries the login hint alone (left out when empty).
std::expected<AccountSecurityInfo, MessengerError> body(accounts_account_security_report& call) {
  return security_info(facade::account_security(call.self->handle(), call.a1));
}

std::expected<AccountSecurityInfo, MessengerError> body(accounts_remove_registration_pin& call) {
  return security_info(facade::remove_registration_pin(call.self->handle()));
}

// The request names no recovery: the service cancels what is pending.
std::expected<AccountSecurityInfo, MessengerError> body(accounts_cancel_account_recovery& call) {
  return security_info(facade::cancel_account_recovery(call.self->handle()));
}

std::expected<AccountSecurityInfo, MessengerError> body(accounts_approve_account_login& call) {
  return security_info(facade::approve_account_login(call.self->handle(), call.a1));
}

// The PIN never leaves the device; it is wiped whatever the outcome.
std::expected<AccountSecurityInfo, MessengerError> body(accounts_set_registration_pin& call) {
  return security_info(facade::set_registration_pin(call.self->handle(), call.a1));
}

}  // namespace orlind::ffi::fn
