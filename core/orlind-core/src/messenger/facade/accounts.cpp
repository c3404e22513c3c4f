#include "messenger/facade/accounts.h"

#include "account/accounts_client.h"
#include "crypto/secret_bytes.h"
#include "messenger/facade/free_state.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace accounts = account::accounts;

void wipe_secret(std::string& text) {
  crypto::wipe(text);
}

AccountFailure account_failure(accounts::ApiError e) {
  AccountFailure out;
  switch (e.kind) {
    case accounts::ApiError::Kind::Network:
      out.kind = AccountFailure::Kind::network;
      break;
    case accounts::ApiError::Kind::BadResponse:
      out.kind = AccountFailure::Kind::bad_response;
      break;
    case accounts::ApiError::Kind::Server:
      out.kind = AccountFailure::Kind::server;
      break;
  }
  out.message = std::move(e.message);
  out.status = e.status;
  out.code = static_cast<std::int32_t>(e.code);
  out.retry_after_s = e.retry_after_s;
  out.refusal = e.refusal;
  return out;
}

AccountFailure account_failure(accounts::RegisterError e) {
  AccountFailure out = account_failure(std::move(e.error));
  if (!e.lock) return out;
  v1::RegistrationLockInfo& lock = *e.lock;
  AccountFailure::Lock l{.pin_set = lock.pin_set(),
                         .attempts_left = lock.attempts_left(),
                         .locked_until_ms = lock.locked_until_ms(),
                         .recovery_wait_s = lock.recovery_wait_s(),
                         .approval_id = {},
                         .approval_secret = {},
                         .approval_ready_at_ms = lock.approval_ready_at_ms(),
                         .approval_expires_at_ms = lock.approval_expires_at_ms()};
  l.approval_id.assign(lock.approval_id().begin(), lock.approval_id().end());
  l.approval_secret.assign(lock.approval_secret().begin(), lock.approval_secret().end());
  crypto::wipe(*lock.mutable_approval_secret());
  out.lock = std::move(l);
  return out;
}

namespace {

AccountFailure no_credentials() {
  AccountFailure out;
  out.kind = AccountFailure::Kind::no_credentials;
  out.message = "no credentials in response";
  return out;
}

Credentials credentials_of(v1::Registered& registered) {
  v1::DeviceCredentials& c = *registered.mutable_credentials();
  Credentials out{.user_id = std::move(*c.mutable_user_id()),
                  .device_id = c.device_id(),
                  .device_token = std::move(*c.mutable_device_token()),
                  .existing_account = registered.existing_account(),
                  .same_device = registered.same_device()};
  crypto::wipe(*c.mutable_device_token());
  return out;
}

}  // namespace

std::expected<Credentials, AccountFailure> register_device(Registration& r) {
  auto client =
      accounts::AccountsClient::with_fallbacks(r.base_url, r.fallback_urls, &free_dial_state());
  std::optional<std::string_view> pin;
  if (r.pin) pin = *r.pin;
  auto registered =
      client.register_request(r.phone, r.code, r.device_name, pin, r.src, r.forgot_pin, r.login);
  if (r.login.previous_device_token) crypto::wipe(*r.login.previous_device_token);
  if (r.pin) crypto::wipe(*r.pin);
  ORLIND_TRY_MAP(account_failure, std::move(registered));
  if (!registered->has_credentials()) return std::unexpected(no_credentials());
  return credentials_of(*registered);
}

std::expected<CodeSent, AccountFailure> request_verification_code(
    const std::string& base_url, const std::vector<std::string>& fallback_urls,
    const std::string& phone, bool voice, const std::string& language) {
  auto client =
      accounts::AccountsClient::with_fallbacks(base_url, fallback_urls, &free_dial_state());
  auto answer =
      client.request<v1::CodeRequested>("/accounts/code", true, [&](const v1::PowSolution* pow) {
        v1::CodeRequest request;
        if (pow != nullptr) *request.mutable_pow() = *pow;
        request.set_phone(phone);
        request.set_voice(voice);
        request.set_language(language);
        return request.SerializeAsString();
      });
  ORLIND_TRY_MAP(account_failure, std::move(answer));
  return CodeSent{.expires_at_ms = answer->expires_at_ms(),
                  .resend_after_s = static_cast<std::uint32_t>(answer->resend_after_s())};
}

std::expected<RecoveryTicket, AccountFailure> start_account_recovery(
    const std::string& base_url, const std::vector<std::string>& fallback_urls,
    const std::string& phone, const std::string& device_name) {
  auto client =
      accounts::AccountsClient::with_fallbacks(base_url, fallback_urls, &free_dial_state());
  auto answer = client.request<v1::RecoveryTicket>("/accounts/recovery/start", true,
                                                   [&](const v1::PowSolution* pow) {
                                                     v1::RecoveryStart start;
                                                     start.set_phone(phone);
                                                     start.set_device_name(device_name);
                                                     if (pow != nullptr)
                                                       *start.mutable_pow() = *pow;
                                                     return start.SerializeAsString();
                                                   });
  ORLIND_TRY_MAP(account_failure, std::move(answer));
  RecoveryTicket out{.recovery_id = std::vector<std::uint8_t>(answer->recovery_id().begin(),
                                                              answer->recovery_id().end()),
                     .recovery_secret = std::vector<std::uint8_t>(answer->recovery_secret().begin(),
                                                                  answer->recovery_secret().end()),
                     .ready_at_ms = answer->ready_at_ms(),
                     .expires_at_ms = answer->expires_at_ms()};
  crypto::wipe(*answer->mutable_recovery_secret());
  return out;
}

std::expected<RecoveryStatus, AccountFailure> check_account_recovery(
    const std::string& base_url, const std::vector<std::string>& fallback_urls,
    const std::vector<std::uint8_t>& recovery_id, std::vector<std::uint8_t>& recovery_secret,
    const std::string& device_name, bool wait) {
  v1::RecoveryCheck check;
  check.set_recovery_id(std::string(recovery_id.begin(), recovery_id.end()));
  check.set_recovery_secret(std::string(recovery_secret.begin(), recovery_secret.end()));
  check.set_device_name(device_name);
  check.set_wait(wait);
  crypto::wipe(recovery_secret);
  struct WipeCheck {
    v1::RecoveryCheck& check;
    ~WipeCheck() { crypto::wipe(*check.mutable_recovery_secret()); }
  } wipe_check{check};

  auto client =
      accounts::AccountsClient::with_fallbacks(base_url, fallback_urls, &free_dial_state());
  auto answer = client.request<v1::RecoveryStatus>(
      "/accounts/recovery/check", false,
      [&](const v1::PowSolution*) { return check.SerializeAsString(); });
  ORLIND_TRY_MAP(account_failure, std::move(answer));

  RecoveryStatus out{.state = RecoveryStatus::State::pending,
                     .ready_at_ms = answer->ready_at_ms(),
                     .credentials = std::nullopt};
  switch (answer->state()) {
    case 2:
      out.state = RecoveryStatus::State::cancelled;
      break;
    case 3:
      out.state = RecoveryStatus::State::done;
      break;
    default:
      break;  // 0, 1 and anything unknown: still waiting
  }
  if (out.state == RecoveryStatus::State::done) {
    if (!answer->has_registered() || !answer->registered().has_credentials())
      return std::unexpected(no_credentials());
    out.credentials = credentials_of(*answer->mutable_registered());
  }
  return out;
}

}  // namespace orlind::messenger::facade
