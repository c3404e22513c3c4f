// The account-security calls of a signed-in device: one request with the
// device token to the messenger's current server (no fallback, no second
// try), answered with the account's security state. A refusal of the device
// (401, Unauthorized) marks the messenger logged out and stops its engine.

#include <string>
#include <utility>

#include "account/accounts_client.h"
#include "account/pin_key.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "crypto/secret_bytes.h"
#include "labels/labels.h"
#include "messenger/command.h"
#include "messenger/messenger.h"
#include "messenger/messenger_error.h"
#include "messenger/shared.h"

namespace orlind::ffi::fn {
namespace {

namespace accounts = account::accounts;
using accounts::ApiError;

MessengerError invalid_argument(std::string_view text) {
  return convert::error(messenger::MessengerError::invalid(std::string(text)));
}

AccountNoticeKind notice_kind(int kind) {
  if (kind < 1 || kind > 8) return AccountNoticeKind::other;
  return static_cast<AccountNoticeKind>(kind - 1);
}

AccountSecurityInfo security_info(v1::AccountSecurity& s) {
  AccountSecurityInfo out{.pin_set = s.pin_set(),
                          .pin_since_ms = s.pin_set_at_ms(),
                          .recovery_delay_s = static_cast<std::uint32_t>(s.recovery_wait_s())};
  for (auto& r : *s.mutable_recoveries()) {
    out.recoveries.push_back(
        {.started_at_ms = r.requested_at_ms(),
         .ready_at_ms = r.ready_at_ms(),
         .device_name = std::move(*r.mutable_device_name()),
         .approval = r.approval(),
         .recovery_id = wire::Bytes(r.recovery_id().begin(), r.recovery_id().end())});
  }
  for (auto& n : *s.mutable_recent()) {
    out.notices.push_back({.kind = notice_kind(static_cast<int>(n.kind())),
                           .at_ms = n.at_ms(),
                           .device_name = std::move(*n.mutable_device_name()),
                           .ready_at_ms = n.ready_at_ms()});
  }
  return out;
}

// The common procedure of every call here, once the request is built.
std::expected<AccountSecurityInfo, MessengerError> security_call(
    objects::Messenger& m, std::string_view path, const google::protobuf::MessageLite& request) {
  messenger::Shared& shared = *m.shared;
  auto client = accounts::AccountsClient::create(shared.server_url(), &shared.dial_state());
  v1::AccountSecurity answer;
  auto sent = client.post_into(shared.config().device_token, path, request, answer);
  if (!sent) {
    const ApiError& e = sent.error();
    if (e.signed_out()) {
      shared.log_out();
      // A stopped engine drops the command, which is fine.
      if (m.core) m.core->post(messenger::commands::Stop{});
    }
    return std::unexpected(convert::error(messenger::MessengerError::from(e)));
  }
  return security_info(answer);
}

}  // namespace

std::expected<AccountSecurityInfo, MessengerError> body(accounts_account_security& call) {
  return security_call(*call.self, "/accounts/security", v1::AccountSecurityRequest{});
}

// The body carries the login hint alone (left out when empty).
std::expected<AccountSecurityInfo, MessengerError> body(accounts_account_security_report& call) {
  v1::AccountSecurityRequest request;
  request.set_login_hint(call.a1);
  return security_call(*call.self, "/accounts/security", request);
}

std::expected<AccountSecurityInfo, MessengerError> body(accounts_remove_registration_pin& call) {
  return security_call(*call.self, "/accounts/pin/remove", v1::AccountSecurityRequest{});
}

// The request names no recovery: the service cancels what is pending.
std::expected<AccountSecurityInfo, MessengerError> body(accounts_cancel_account_recovery& call) {
  return security_call(*call.self, "/accounts/recovery/cancel", v1::AccountSecurityRequest{});
}

std::expected<AccountSecurityInfo, MessengerError> body(accounts_approve_account_login& call) {
  v1::ApproveRecoveryRequest request;
  request.set_recovery_id(std::string(call.a1.begin(), call.a1.end()));
  return security_call(*call.self, "/accounts/recovery/approve", request);
}

// The PIN never leaves the device: the service gets the key derived from it
// and the account's phone number, as a registration with that PIN sends it.
std::expected<AccountSecurityInfo, MessengerError> body(accounts_set_registration_pin& call) {
  struct WipePin {
    std::string& pin;
    ~WipePin() { crypto::wipe(pin); }
  } wipe_pin{call.a1};
  if (!accounts::pin_well_formed(call.a1)) {
    return std::unexpected(invalid_argument(accounts::kPinFormError));
  }
  const std::string& phone = call.self->shared->config().phone;
  if (phone.empty()) {
    return std::unexpected(
        invalid_argument("the account's phone number is unknown on this device"));
  }
  auto key = accounts::derive_pin_key_with(labels::registration_lock_label, call.a1, phone);
  if (!key) return std::unexpected(convert::error(messenger::MessengerError::from(key.error())));
  v1::SetPinRequest request;
  request.set_registration_lock(
      std::string(reinterpret_cast<const char*>(key->data()), key->size()));
  struct WipeRequest {
    v1::SetPinRequest& request;
    ~WipeRequest() { crypto::wipe(*request.mutable_registration_lock()); }
  } wipe_request{request};
  return security_call(*call.self, "/accounts/pin/set", request);
}

}  // namespace orlind::ffi::fn
