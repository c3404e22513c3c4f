// The account calls made before sign-in: verification codes, registration and
// sign-in, and the polling of a recovery or login approval. None has a token;
// each reaches the account service over the base URL and its fallbacks,
// starting at the one that answered last, and fails with an AccountError.

#include <optional>
#include <string>
#include <vector>

#include "account/accounts_client.h"
#include "api/account_error.h"
#include "api/bodies.h"
#include "api/net_context.h"
#include "crypto/secret_bytes.h"

namespace orlind::ffi::fn {
namespace {

namespace accounts = account::accounts;

// The inputs one registration variant passes on.
struct Registration {
  const std::string& base_url;
  const std::vector<std::string>& fallback_urls;
  const std::string& phone;
  std::string_view code;
  std::optional<std::string_view> pin;
  std::string_view device_name;
  std::string_view src;
  bool forgot_pin = false;
  accounts::LoginDevice login{};
};

DeviceCredentials credentials_of(v1::Registered& registered) {
  v1::DeviceCredentials& c = *registered.mutable_credentials();
  DeviceCredentials out{.user_id = std::move(*c.mutable_user_id()),
                        .device_id = c.device_id(),
                        .device_token = std::move(*c.mutable_device_token()),
                        .existing_account = registered.existing_account(),
                        .same_device = registered.same_device()};
  crypto::wipe(*c.mutable_device_token());
  return out;
}

std::expected<DeviceCredentials, AccountError> run(Registration r) {
  auto client = accounts::AccountsClient::with_fallbacks(r.base_url, r.fallback_urls,
                                                         &api::free_dial_state());
  auto registered =
      client.register_request(r.phone, r.code, r.device_name, r.pin, r.src, r.forgot_pin, r.login);
  if (r.login.previous_device_token) crypto::wipe(*r.login.previous_device_token);
  if (!registered) return std::unexpected(api::account_error(std::move(registered.error())));
  if (!registered->has_credentials()) return std::unexpected(api::no_credentials_error());
  return credentials_of(*registered);
}

std::optional<std::string_view> pin_if_given(const std::string& pin) {
  if (pin.empty()) return std::nullopt;
  return pin;
}

// Wipes the call's secret arguments once the body is done with them.
struct WipeArgs {
  std::vector<std::string*> texts;
  ~WipeArgs() {
    for (std::string* t : texts) crypto::wipe(*t);
  }
};

}  // namespace

std::expected<DeviceCredentials, AccountError> body(accounts_register_device& call) {
  return run({.base_url = call.a0,
              .fallback_urls = call.a1,
              .phone = call.a2,
              .code = call.a3,
              .pin = std::nullopt,
              .device_name = call.a4,
              .src = {}});
}

std::expected<DeviceCredentials, AccountError> body(accounts_register_device_with_src& call) {
  return run({.base_url = call.a0,
              .fallback_urls = call.a1,
              .phone = call.a2,
              .code = call.a3,
              .pin = std::nullopt,
              .device_name = call.a4,
              .src = call.a5});
}

std::expected<DeviceCredentials, AccountError> body(accounts_register_device_login& call) {
  WipeArgs wipe{{&call.a4}};
  return run({.base_url = call.a0,
              .fallback_urls = call.a1,
              .phone = call.a2,
              .code = call.a3,
              .pin = pin_if_given(call.a4),
              .device_name = call.a6,
              .src = call.a7,
              .forgot_pin = call.a5});
}

// No code: a proof of work goes instead. The PIN is always passed, so an empty
// one is refused as any other PIN of the wrong form.
std::expected<DeviceCredentials, AccountError> body(accounts_register_device_with_pin& call) {
  WipeArgs wipe{{&call.a3}};
  return run({.base_url = call.a0,
              .fallback_urls = call.a1,
              .phone = call.a2,
              .code = {},
              .pin = std::string_view(call.a3),
              .device_name = call.a4,
              .src = {}});
}

std::expected<DeviceCredentials, AccountError> body(accounts_register_device_login_as& call) {
  WipeArgs wipe{{&call.a4, &call.a10}};
  accounts::LoginDevice login{.login_hint = call.a11,
                              .previous_device_id = 0,
                              .previous_device_token = std::nullopt,
                              .login_mode = call.a8 ? 2u : 1u};
  if (call.a9 != 0 && !call.a10.empty()) {
    login.previous_device_id = call.a9;
    login.previous_device_token = call.a10;
  }
  return run({.base_url = call.a0,
              .fallback_urls = call.a1,
              .phone = call.a2,
              .code = call.a3,
              .pin = pin_if_given(call.a4),
              .device_name = call.a6,
              .src = call.a7,
              .forgot_pin = call.a5,
              .login = std::move(login)});
}

// The challenge comes from, and is solved for, the candidate the code request
// then goes to. Registration-lock details of an error answer are not read.
std::expected<CodeSent, AccountError> body(accounts_request_verification_code& call) {
  auto client = accounts::AccountsClient::with_fallbacks(call.a0, call.a1, &api::free_dial_state());
  auto answer =
      client.request<v1::CodeRequested>("/accounts/code", true, [&](const v1::PowSolution* pow) {
        v1::CodeRequest request;
        if (pow != nullptr) *request.mutable_pow() = *pow;
        request.set_phone(call.a2);
        request.set_voice(call.a3);
        request.set_language(call.a4);
        return request.SerializeAsString();
      });
  if (!answer) return std::unexpected(api::account_error(std::move(answer.error())));
  return CodeSent{.expires_at_ms = answer->expires_at_ms(),
                  .resend_after_s = static_cast<std::uint32_t>(answer->resend_after_s())};
}

// A recovery ticket and an approval ticket are polled alike: only the id and
// the secret identify it. The service's times are not compared with the clock.
std::expected<RecoveryStatus, AccountError> body(accounts_check_account_recovery& call) {
  RecoveryTicket& ticket = call.a2;
  v1::RecoveryCheck check;
  check.set_recovery_id(std::string(ticket.recovery_id.begin(), ticket.recovery_id.end()));
  check.set_recovery_secret(
      std::string(ticket.recovery_secret.begin(), ticket.recovery_secret.end()));
  check.set_device_name(call.a3);
  check.set_wait(call.a4);
  crypto::wipe(ticket.recovery_secret);
  struct WipeCheck {
    v1::RecoveryCheck& check;
    ~WipeCheck() { crypto::wipe(*check.mutable_recovery_secret()); }
  } wipe_check{check};

  auto client = accounts::AccountsClient::with_fallbacks(call.a0, call.a1, &api::free_dial_state());
  auto answer = client.request<v1::RecoveryStatus>(
      "/accounts/recovery/check", false,
      [&](const v1::PowSolution*) { return check.SerializeAsString(); });
  if (!answer) return std::unexpected(api::account_error(std::move(answer.error())));

  RecoveryStatus out{.state = RecoveryState::pending, .ready_at_ms = answer->ready_at_ms()};
  switch (answer->state()) {
    case 2:
      out.state = RecoveryState::cancelled;
      break;
    case 3:
      out.state = RecoveryState::done;
      break;
    default:
      break;  // 0, 1 and anything unknown: still waiting
  }
  if (out.state == RecoveryState::done) {
    if (!answer->has_registered() || !answer->registered().has_credentials()) {
      return std::unexpected(api::no_credentials_error());
    }
    out.credentials = credentials_of(*answer->mutable_registered());
  }
  return out;
}

// Each candidate tried gets a new challenge and its own solution.
std::expected<RecoveryTicket, AccountError> body(accounts_start_account_recovery& call) {
  auto client = accounts::AccountsClient::with_fallbacks(call.a0, call.a1, &api::free_dial_state());
  auto answer = client.request<v1::RecoveryTicket>("/accounts/recovery/start", true,
                                                   [&](const v1::PowSolution* pow) {
                                                     v1::RecoveryStart start;
                                                     start.set_phone(call.a2);
                                                     start.set_device_name(call.a3);
                                                     if (pow != nullptr)
                                                       *start.mutable_pow() = *pow;
                                                     return start.SerializeAsString();
                                                   });
  if (!answer) return std::unexpected(api::account_error(std::move(answer.error())));
  RecoveryTicket out{
      .phone = call.a2,
      .recovery_id = wire::Bytes(answer->recovery_id().begin(), answer->recovery_id().end()),
      .recovery_secret =
          wire::Bytes(answer->recovery_secret().begin(), answer->recovery_secret().end()),
      .ready_at_ms = answer->ready_at_ms(),
      .expires_at_ms = answer->expires_at_ms(),
      .approval = false};
  crypto::wipe(*answer->mutable_recovery_secret());
  return out;
}

}  // namespace orlind::ffi::fn
