// The account calls made before sign-in: verification codes, registration and
// sign-in, and the polling of a recovery or login approval. None has a token;
// each reaches the account service over the base URL and its fallbacks,
// starting at the one that answered last, and fails with an AccountError.

#include "messenger/facade/accounts.h"

#include <optional>
#include <string>
#include <vector>

#include "api/account_error.h"
#include "api/bodies.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

namespace facade = messenger::facade;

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
  facade::LoginDevice login{};
};

DeviceCredentials credentials_of(facade::Credentials c) {
  return DeviceCredentials{.user_id = std::move(c.user_id),
                           .device_id = c.device_id,
                           .device_token = std::move(c.device_token),
                           .existing_account = c.existing_account,
                           .same_device = c.same_device};
}

std::expected<DeviceCredentials, AccountError> run(Registration r) {
  facade::Registration request{.base_url = r.base_url,
                               .fallback_urls = r.fallback_urls,
                               .phone = r.phone,
                               .code = std::string(r.code),
                               .pin = std::nullopt,
                               .device_name = std::string(r.device_name),
                               .src = std::string(r.src),
                               .forgot_pin = r.forgot_pin,
                               .login = std::move(r.login)};
  if (r.pin) request.pin = std::string(*r.pin);
  auto registered = facade::register_device(request);
  ORLIND_TRY_MAP(api::account_error, std::move(registered));
  return credentials_of(std::move(*registered));
}

std::optional<std::string_view> pin_if_given(const std::string& pin) {
  if (pin.empty()) return std::nullopt;
  return pin;
}

// Wipes the call's secret arguments once the body is done with them.
struct WipeArgs {
  std::vector<std::string*> texts;
  ~WipeArgs() {
    for (std::string* t : texts) facade::wipe_secret(*t);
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
  facade::LoginDevice login{.login_hint = call.a11,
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
  auto answer = facade::request_verification_code(call.a0, call.a1, call.a2, call.a3, call.a4);
  ORLIND_TRY_MAP(api::account_error, std::move(answer));
  return CodeSent{.expires_at_ms = answer->expires_at_ms, .resend_after_s = answer->resend_after_s};
}

// A recovery ticket and an approval ticket are polled alike: only the id and
// the secret identify it. The service's times are not compared with the clock.
std::expected<RecoveryStatus, AccountError> body(accounts_check_account_recovery& call) {
  RecoveryTicket& ticket = call.a2;
  auto answer = facade::check_account_recovery(call.a0, call.a1, ticket.recovery_id,
                                               ticket.recovery_secret, call.a3, call.a4);
  ORLIND_TRY_MAP(api::account_error, std::move(answer));
  RecoveryStatus out{.state = RecoveryState::pending, .ready_at_ms = answer->ready_at_ms};
  using State = facade::RecoveryStatus::State;
  if (answer->state == State::cancelled) out.state = RecoveryState::cancelled;
  if (answer->state == State::done) out.state = RecoveryState::done;
  if (answer->credentials) out.credentials = credentials_of(std::move(*answer->credentials));
  return out;
}

// Each candidate tried gets a new challenge and its own solution.
std::expected<RecoveryTicket, AccountError> body(accounts_start_account_recovery& call) {
  auto answer = facade::start_account_recovery(call.a0, call.a1, call.a2, call.a3);
  ORLIND_TRY_MAP(api::account_error, std::move(answer));
  return RecoveryTicket{.phone = call.a2,
                        .recovery_id = std::move(answer->recovery_id),
                        .recovery_secret = std::move(answer->recovery_secret),
                        .ready_at_ms = answer->ready_at_ms,
                        .expires_at_ms = answer->expires_at_ms,
                        .approval = false};
}

}  // namespace orlind::ffi::fn
