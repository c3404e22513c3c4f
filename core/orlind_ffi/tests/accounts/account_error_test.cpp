// The conversion of the account client's errors into the AccountError of the
// calls made before sign-in: every rule in its order, and the merge of the
// registration-lock details.

#include "api/account_error.h"

#include <gtest/gtest.h>

#include "account/api_error.h"
#include "account/register.h"

namespace orlind::ffi {
namespace {

using account::accounts::ApiError;
using account::accounts::RegisterError;

// The client's error as the facade hands it on, then as the interface answers it.
template <class E>
AccountError account_error(E e) {
  // Taken by value and as a template, so that a plain ApiError and a RegisterError with lock
  // details go through the same two steps.
  return api::account_error(messenger::facade::account_failure(std::move(e)));
}
using K = AccountErrorKind;

struct ServerCase {
  std::uint16_t status;
  v1::Error::Code code;
  std::string message;
  K kind;
};

// Several rows match more than one rule, so the expected kind shows which rule is tried first.
// Status 409 with code RateLimited gives approval_needed when the text is "approval needed" but
// rate_limited when the text is empty: the text is looked at before the code.
TEST(AccountErrorConversion, ServerAnswersFollowTheFirstMatchingRule) {
  const ServerCase cases[] = {
      {401, v1::Error::Unspecified, "wrong pin", K::wrong_pin},
      {401, v1::Error::Unauthorized, "Wrong pin", K::wrong_code},  // compared whole, by case
      {401, v1::Error::Unauthorized, "wrong pin ", K::wrong_code},
      {409, v1::Error::RateLimited, "approval needed", K::approval_needed},
      {409, v1::Error::Unspecified, "", K::already_registered},
      {409, v1::Error::Blocked, "taken", K::already_registered},  // not notAllowed
      {409, v1::Error::RateLimited, "", K::rate_limited},
      {409, v1::Error::TooLarge, "", K::server},
      {429, v1::Error::Unspecified, "pin locked", K::pin_locked},
      {429, v1::Error::Unspecified, "slow down", K::rate_limited},
      {404, v1::Error::Unauthorized, "", K::not_found},  // the status outranks the code
      {401, v1::Error::NotFound, "", K::not_found},      // code NotFound before status 401
      {500, v1::Error::NotFound, "", K::not_found},
      {500, v1::Error::Unauthorized, "", K::wrong_code},
      {500, v1::Error::RateLimited, "", K::rate_limited},
      {403, v1::Error::Unspecified, "", K::not_allowed},
      {403, v1::Error::Blocked, "", K::not_allowed},
      {500, v1::Error::Blocked, "", K::not_allowed},
      {400, v1::Error::Unspecified, "", K::invalid},
      {500, v1::Error::BadRequest, "", K::invalid},
      {503, v1::Error::Unspecified, "", K::server},
      {500, v1::Error::Internal, "down", K::server},
      {418, v1::Error::StaleDevices, "", K::server},
  };
  for (const auto& c : cases) {
    // The retry-after is 0 throughout, as this table checks the kind alone.
    const AccountError e = account_error(ApiError::server(c.status, c.code, c.message, 0));
    EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.code << " '" << c.message << "'";
  }
}

TEST(AccountErrorConversion, MessageAndRetryCarryOverAndLockFieldsStayEmpty) {
  // An empty server text is replaced by one made from the status, here "server error 503". The
  // answer with the text "wait" below shows that a given text is carried over unchanged.
  AccountError e = account_error(ApiError::server(503, v1::Error::Unspecified, "", 7));
  EXPECT_EQ(e.message, "server error 503");
  EXPECT_EQ(e.retry_after_s, 7u);
  // Comparing the whole struct also proves that the lock fields kept their defaults, which checks
  // of single fields would miss.
  EXPECT_EQ(e,
            (AccountError{.kind = K::server, .retry_after_s = 7, .message = "server error 503"}));

  e = account_error(ApiError::server(429, v1::Error::RateLimited, "wait", 30));
  EXPECT_EQ(e, (AccountError{.kind = K::rate_limited, .retry_after_s = 30, .message = "wait"}));

  e = account_error(ApiError::network("connection refused"));
  EXPECT_EQ(e, (AccountError{.kind = K::network, .message = "connection refused"}));
  // An answer that arrived but could not be read counts as a server failure, not as a network one.
  e = account_error(ApiError::bad_response("failed to decode"));
  EXPECT_EQ(e, (AccountError{.kind = K::server, .message = "failed to decode"}));
}

// The ready and expiry times are set whatever the arguments, so a test that passes an empty id or
// secret can tell that the conversion drops them.
v1::RegistrationLockInfo lock_info(std::string approval_id, std::string approval_secret) {
  v1::RegistrationLockInfo lock;
  lock.set_pin_set(true);
  lock.set_attempts_left(3);
  lock.set_locked_until_ms(1'700'000'000'000);
  lock.set_recovery_wait_s(604800);
  lock.set_approval_id(std::move(approval_id));
  lock.set_approval_secret(std::move(approval_secret));
  lock.set_approval_ready_at_ms(11);
  lock.set_approval_expires_at_ms(22);
  return lock;
}

TEST(AccountErrorConversion, RegistrationLockDetailsMergeIntoTheError) {
  // Lock details are copied whatever the kind; the approval only with id and secret.
  const ApiError wrong_pin = ApiError::server(401, v1::Error::Unauthorized, "wrong pin", 0);
  // An id without a secret drops the approval as a whole: the times 11 and 22 come out as 0 too,
  // while the PIN and lock fields still carry over.
  AccountError e = account_error(RegisterError{wrong_pin, lock_info("id", "")});
  EXPECT_EQ(e.kind, K::wrong_pin);
  EXPECT_TRUE(e.pin_set);
  EXPECT_EQ(e.attempts_left, 3u);
  EXPECT_EQ(e.locked_until_ms, 1'700'000'000'000);
  EXPECT_EQ(e.recovery_wait_s, 604800u);
  EXPECT_TRUE(e.approval_id.empty());
  EXPECT_TRUE(e.approval_secret.empty());
  EXPECT_EQ(e.approval_ready_at_ms, 0);
  EXPECT_EQ(e.approval_expires_at_ms, 0);

  // The other half of the pair: a secret without an id is dropped as well.
  e = account_error(RegisterError{wrong_pin, lock_info("", "secret")});
  EXPECT_EQ(e.kind, K::wrong_pin);
  EXPECT_TRUE(e.approval_secret.empty());

  const ApiError conflict = ApiError::server(409, v1::Error::Unspecified, "registration lock", 0);
  // The same 409 with the same text gives approval_needed with a complete approval and
  // already_registered with no lock details at all, so the text does not decide the kind here.
  e = account_error(RegisterError{conflict, lock_info("id", "secret")});
  EXPECT_EQ(e.kind, K::approval_needed);
  EXPECT_EQ(e.approval_id, (wire::Bytes{'i', 'd'}));
  EXPECT_EQ(e.approval_secret, (wire::Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
  EXPECT_EQ(e.approval_ready_at_ms, 11);
  EXPECT_EQ(e.approval_expires_at_ms, 22);
  EXPECT_EQ(e.message, "registration lock");

  e = account_error(RegisterError{conflict, std::nullopt});
  EXPECT_EQ(e, (AccountError{.kind = K::already_registered, .message = "registration lock"}));
}

}  // namespace
}  // namespace orlind::ffi
