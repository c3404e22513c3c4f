// The account calls end to end against the test service: new accounts with
// codes and their errors, the registration PIN, a recovery from pending to
// done, a cancelled one, and a login approval granted by a signed-in device.

#include "service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "api/bodies.h"
#include "accounts/signed_in.h"

namespace orlind::ffi {
namespace {

constexpr const char* kAlice = "+15550001111";
constexpr const char* kBob = "+15550002222";
constexpr const char* kCarol = "+15550003333";

class AgainstService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testsvc::TestService::start();
    ASSERT_TRUE(started) << started.error().message;
    svc_ = std::move(*started);
  }

  testsvc::TestService& svc() { return *svc_; }
  std::string url() { return svc_->http_url(); }

  std::expected<CodeSent, AccountError> ask_code(const std::string& phone) {
    fn::accounts_request_verification_code c;
    c.a0 = url();
    c.a2 = phone;
    c.a4 = "en";
    return fn::body(c);
  }

  std::string code_of(const std::string& phone) {
    auto code = svc_->verification_code(phone);
    EXPECT_TRUE(code && code->has_value());
    return code && *code ? **code : std::string();
  }

  std::expected<DeviceCredentials, AccountError> sign_in(const std::string& phone,
                                                         const std::string& code,
                                                         const std::string& pin = "",
                                                         bool forgot_pin = false) {
    fn::accounts_register_device_login_as c;
    c.a0 = url();
    c.a2 = phone;
    c.a3 = code;
    c.a4 = pin;
    c.a5 = forgot_pin;
    c.a6 = "laptop";
    c.a8 = true;
    c.a11 = "hint";
    return fn::body(c);
  }

  std::expected<RecoveryStatus, AccountError> check(const RecoveryTicket& ticket) {
    fn::accounts_check_account_recovery c;
    c.a0 = url();
    c.a2 = ticket;
    c.a3 = "new laptop";
    return fn::body(c);
  }

 private:
  std::unique_ptr<testsvc::TestService> svc_;
};

TEST_F(AgainstService, NewAccountsWithCodesAndTheirErrors) {
  auto sent = ask_code(kAlice);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(sent->resend_after_s, 60u);
  EXPECT_GT(sent->expires_at_ms, *svc().now_ms());
  auto alice = sign_in(kAlice, code_of(kAlice));
  ASSERT_TRUE(alice) << alice.error().message;
  EXPECT_FALSE(alice->existing_account);
  EXPECT_FALSE(alice->same_device);
  EXPECT_FALSE(alice->device_token.empty());

  ASSERT_TRUE(ask_code(kBob));
  auto bob = sign_in(kBob, code_of(kBob));
  ASSERT_TRUE(bob) << bob.error().message;
  EXPECT_FALSE(bob->existing_account);
  EXPECT_NE(bob->user_id, alice->user_id);

  // Another code for the same number at once is rate limited.
  auto again = ask_code(kAlice);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, AccountErrorKind::rate_limited);
  EXPECT_GT(again.error().retry_after_s, 0u);

  ASSERT_TRUE(ask_code(kCarol));
  const std::string code = code_of(kCarol);
  auto wrong = sign_in(kCarol, code == "111111" ? "222222" : "111111");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, AccountErrorKind::wrong_code);
  ASSERT_TRUE(svc().shift_clock(std::chrono::minutes(11)));
  auto expired = sign_in(kCarol, code);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().kind, AccountErrorKind::wrong_code);
  EXPECT_EQ(expired.error().message, "code expired");

  // The same number again is a sign-in to the existing account.
  ASSERT_TRUE(ask_code(kAlice));
  auto second = sign_in(kAlice, code_of(kAlice));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->existing_account);
  EXPECT_EQ(second->user_id, alice->user_id);
  EXPECT_NE(second->device_id, alice->device_id);
}

TEST_F(AgainstService, APinLocksTheNumberUntilItIsGiven) {
  auto first = sign_in(kAlice, "");  // a proof of work instead of a code
  ASSERT_TRUE(first) << first.error().message;
  test::SignedIn m(url(), first->device_token, kAlice);
  auto set = m.call<fn::accounts_set_registration_pin>();
  set.a1 = "1234";
  auto info = fn::body(set);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_TRUE(info->pin_set);
  EXPECT_GT(info->pin_since_ms, 0);

  auto locked = sign_in(kAlice, "");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, AccountErrorKind::already_registered);
  EXPECT_TRUE(locked.error().pin_set);
  EXPECT_EQ(locked.error().attempts_left, 5u);

  auto wrong = sign_in(kAlice, "", "9999");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, AccountErrorKind::wrong_pin);
  EXPECT_EQ(wrong.error().attempts_left, 4u);

  auto right = sign_in(kAlice, "", "1234");
  ASSERT_TRUE(right) << right.error().message;
  EXPECT_TRUE(right->existing_account);

  auto report = m.call<fn::accounts_account_security_report>();
  report.a1 = "hint";
  info = fn::body(report);
  ASSERT_TRUE(info) << info.error().message;
  std::vector<AccountNoticeKind> kinds;
  for (const auto& n : info->notices) kinds.push_back(n.kind);
  using N = AccountNoticeKind;
  EXPECT_EQ(kinds,
            (std::vector<N>{N::pin_changed, N::registration_attempt, N::pin_wrong, N::new_login}));

  auto remove = m.call<fn::accounts_remove_registration_pin>();
  info = fn::body(remove);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->pin_set);
  // Without the PIN a proof of work no longer stands for the number: it takes a code.
  auto unlocked = sign_in(kAlice, "");
  ASSERT_FALSE(unlocked);
  EXPECT_EQ(unlocked.error().kind, AccountErrorKind::already_registered);
  EXPECT_FALSE(unlocked.error().pin_set);
}

TEST_F(AgainstService, ARecoveryGoesFromPendingToDoneOrIsCancelled) {
  auto alice = sign_in(kAlice, "");
  ASSERT_TRUE(alice);
  fn::accounts_start_account_recovery start;
  start.a0 = url();
  start.a2 = kAlice;
  start.a3 = "new laptop";
  auto ticket = fn::body(start);
  ASSERT_TRUE(ticket) << ticket.error().message;
  EXPECT_EQ(ticket->phone, kAlice);
  EXPECT_FALSE(ticket->approval);
  EXPECT_GT(ticket->ready_at_ms, *svc().now_ms());

  auto status = check(*ticket);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, RecoveryState::pending);
  EXPECT_EQ(status->ready_at_ms, ticket->ready_at_ms);
  EXPECT_FALSE(status->credentials);

  test::SignedIn m(url(), alice->device_token, kAlice);
  auto security = m.call<fn::accounts_account_security>();
  auto info = fn::body(security);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->recoveries.size(), 1u);
  EXPECT_EQ(info->recoveries[0].device_name, "new laptop");
  EXPECT_EQ(info->recovery_delay_s, 7u * 24 * 3600);

  ASSERT_TRUE(svc().shift_clock(std::chrono::seconds(info->recovery_delay_s)));
  status = check(*ticket);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, RecoveryState::done);
  ASSERT_TRUE(status->credentials);
  EXPECT_EQ(status->credentials->user_id, alice->user_id);
  EXPECT_TRUE(status->credentials->existing_account);
  EXPECT_NE(status->credentials->device_token, alice->device_token);

  auto other = fn::body(start);
  ASSERT_TRUE(other);
  auto cancel = m.call<fn::accounts_cancel_account_recovery>();
  info = fn::body(cancel);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->recoveries.empty());
  status = check(*other);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, RecoveryState::cancelled);
  EXPECT_FALSE(status->credentials);

  start.a2 = kCarol;  // no account
  auto none = fn::body(start);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, AccountErrorKind::not_found);
}

TEST_F(AgainstService, AForgottenPinWaitsForApprovalByASignedInDevice) {
  auto alice = sign_in(kAlice, "");
  ASSERT_TRUE(alice);
  test::SignedIn m(url(), alice->device_token, kAlice);
  auto set = m.call<fn::accounts_set_registration_pin>();
  set.a1 = "123456";
  ASSERT_TRUE(fn::body(set));

  auto refused = sign_in(kAlice, "", "", /*forgot_pin=*/true);
  ASSERT_FALSE(refused);
  const AccountError& e = refused.error();
  EXPECT_EQ(e.kind, AccountErrorKind::approval_needed);
  EXPECT_TRUE(e.pin_set);
  ASSERT_FALSE(e.approval_id.empty());
  ASSERT_FALSE(e.approval_secret.empty());
  const RecoveryTicket ticket{.phone = kAlice,
                              .recovery_id = e.approval_id,
                              .recovery_secret = e.approval_secret,
                              .ready_at_ms = e.approval_ready_at_ms,
                              .expires_at_ms = e.approval_expires_at_ms,
                              .approval = true};
  auto status = check(ticket);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, RecoveryState::pending);

  auto security = m.call<fn::accounts_account_security>();
  auto info = fn::body(security);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->recoveries.size(), 1u);
  EXPECT_TRUE(info->recoveries[0].approval);
  EXPECT_EQ(info->recoveries[0].recovery_id, e.approval_id);

  auto approve = m.call<fn::accounts_approve_account_login>();
  approve.a1 = info->recoveries[0].recovery_id;
  info = fn::body(approve);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->notices.back().kind, AccountNoticeKind::login_approved);

  status = check(ticket);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->state, RecoveryState::done);
  ASSERT_TRUE(status->credentials);
  EXPECT_EQ(status->credentials->user_id, alice->user_id);

  // A revoked token is refused, and the messenger learns it is logged out.
  ASSERT_TRUE(svc().remove_device({alice->user_id, alice->device_id}));
  auto after = m.call<fn::accounts_account_security>();
  auto r = fn::body(after);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::unauthorized);
  EXPECT_TRUE(m.shared().logged_out);
}

}  // namespace
}  // namespace orlind::ffi
