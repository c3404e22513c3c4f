// The account calls made before sign-in, with no messenger: verification codes, registration
// and sign-in, and the polling of a recovery or login approval. None has a token; each
// reaches the account service over the base URL and its fallbacks, starting at the one that
// answered last. Secrets given in are wiped once used.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/register.h"
#include "messenger/facade/errors.h"

namespace orlind::messenger::facade {

// Why an account call failed, as the account client saw it.
struct AccountFailure {
  enum class Kind {
    network,         // no answer, or one that could not be read
    bad_response,    // an answer that did not decode
    server,          // an answer with a status other than 200
    no_credentials,  // an answer without the credentials it should carry
  };
  // The registration-lock details of an error answer.
  struct Lock {
    bool pin_set = false;
    std::uint32_t attempts_left = 0;
    std::int64_t locked_until_ms = 0;
    std::uint32_t recovery_wait_s = 0;
    std::vector<std::uint8_t> approval_id;
    std::vector<std::uint8_t> approval_secret;
    std::int64_t approval_ready_at_ms = 0;
    std::int64_t approval_expires_at_ms = 0;
  };
  Kind kind = Kind::network;
  std::string message;
  std::uint16_t status = 0;  // server only
  std::int32_t code = 0;     // server only: a v1::Error::Code
  std::uint32_t retry_after_s = 0;
  // Server only: which of the refusals the service names only in its words this is.
  using Refusal = account::accounts::ApiError::Refusal;
  Refusal refusal = Refusal::unnamed;
  std::optional<Lock> lock;
};

// Overwrites a secret text in place (a PIN, a token) before it is dropped.
void wipe_secret(std::string& text);

// The account client's errors as failures; the lock's approval secret is wiped in `e`.
AccountFailure account_failure(account::accounts::ApiError e);
AccountFailure account_failure(account::accounts::RegisterError e);

struct Credentials {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string device_token;
  bool existing_account = false;
  bool same_device = false;
};

// A sign-in that takes over from an earlier device of the account (account/register.h).
using LoginDevice = account::accounts::LoginDevice;

struct Registration {
  std::string base_url;
  std::vector<std::string> fallback_urls;
  std::string phone;
  std::string code;                // empty: a proof of work goes instead
  std::optional<std::string> pin;  // none: no PIN is sent
  std::string device_name;
  std::string src;
  bool forgot_pin = false;
  LoginDevice login{};
};

// The PIN and the previous device's token in `r` are wiped whatever the outcome.
std::expected<Credentials, AccountFailure> register_device(Registration& r);

struct CodeSent {
  std::int64_t expires_at_ms = 0;
  std::uint32_t resend_after_s = 0;
};
// The challenge comes from, and is solved for, the candidate the code request goes to.
std::expected<CodeSent, AccountFailure> request_verification_code(
    const std::string& base_url, const std::vector<std::string>& fallback_urls,
    const std::string& phone, bool voice, const std::string& language);

struct RecoveryTicket {
  std::vector<std::uint8_t> recovery_id;
  std::vector<std::uint8_t> recovery_secret;
  std::int64_t ready_at_ms = 0;
  std::int64_t expires_at_ms = 0;
};
// Each candidate tried gets a new challenge and its own solution.
std::expected<RecoveryTicket, AccountFailure> start_account_recovery(
    const std::string& base_url, const std::vector<std::string>& fallback_urls,
    const std::string& phone, const std::string& device_name);

struct RecoveryStatus {
  enum class State { pending, cancelled, done };
  State state = State::pending;
  std::int64_t ready_at_ms = 0;
  std::optional<Credentials> credentials;  // when done
};
// A recovery ticket and an approval ticket are polled alike: only the id and the secret
// identify it; the secret is wiped. The service's times are not compared with the clock.
std::expected<RecoveryStatus, AccountFailure> check_account_recovery(
    const std::string& base_url, const std::vector<std::string>& fallback_urls,
    const std::vector<std::uint8_t>& recovery_id, std::vector<std::uint8_t>& recovery_secret,
    const std::string& device_name, bool wait);

}  // namespace orlind::messenger::facade
