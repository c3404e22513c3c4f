// The account calls through the product library against the test service in its own
// process: registrations with codes and their refusals, a PIN set on an opened
// messenger that then guards the number, and a recovery from pending to done whose
// credentials open a messenger that connects.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Urls = std::vector<std::string>;

constexpr const char* kAlice = "+15550004001";
constexpr const char* kBob = "+15550004002";
constexpr const char* kCarol = "+15550004003";

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.ready()); }

  void TearDown() override {
    for (auto h : handles) lib().release_messenger(h);
  }

  Result<fn::accounts_request_verification_code> ask_code(const std::string& phone) {
    return lib().call<fn::accounts_request_verification_code>(
        std::nullopt, service.http_url, Urls{}, phone, false, std::string("en"));
  }

  // The code the service sent to the number, or "" when it holds none.
  std::string code_of(const std::string& phone) {
    const auto line = service.ask("code " + phone);
    return line && line->starts_with("code ") ? line->substr(5) : std::string();
  }

  Result<fn::accounts_register_device> register_with(const std::string& phone,
                                                     const std::string& code) {
    return lib().call<fn::accounts_register_device>(std::nullopt, service.http_url, Urls{},
                                                    phone, code, std::string("laptop"));
  }

  Result<fn::accounts_register_device_with_pin> register_with_pin(const std::string& phone,
                                                                  const std::string& pin) {
    return lib().call<fn::accounts_register_device_with_pin>(
        std::nullopt, service.http_url, Urls{}, phone, pin, std::string("laptop"));
  }

  // A new account on `phone`, registered with the code the service sends.
  std::optional<DeviceCredentials> new_account(const std::string& phone) {
    auto sent = ask_code(phone);
    EXPECT_TRUE(sent) << why(sent);
    auto registered = register_with(phone, code_of(phone));
    EXPECT_TRUE(registered) << why(registered);
    if (!registered) return std::nullopt;
    return *registered;
  }

  void shift(std::uint64_t seconds) {
    ASSERT_EQ(service.ask("shift " + std::to_string(seconds)), "ok");
  }

  // Opens a messenger on the credentials, its event stream open; 0 when it fails.
  std::uint64_t open(const DeviceCredentials& c, const std::string& phone,
                     std::unique_ptr<EventStream>& events) {
    dirs.push_back(std::make_unique<TempDir>("orlind-ffi-e2e"));
    MessengerConfig config;
    config.data_dir = dirs.back()->path().string();
    config.server_url = service.http_url;  // the session URL follows from it
    config.user_id = c.user_id;
    config.device_id = c.device_id;
    config.device_token = c.device_token;
    config.store_key = wire::Bytes(32, 0x42);
    config.phone = phone;
    config.signing_key = service.signing_key;
    config.app_version = "1.0.0+1";
    auto opened = lib().call<fn::Messenger_open>(std::nullopt, config);
    EXPECT_TRUE(opened) << why(opened);
    if (!opened) return 0;
    handles.push_back(*opened);
    events = std::make_unique<EventStream>(lib().new_port());
    auto streaming = lib().call<fn::Messenger_events>(*opened, std::to_string(events->port()));
    EXPECT_TRUE(streaming) << streaming.error().panic;
    return *opened;
  }

  ServiceProcess service{std::vector<std::string>{}};
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::uint64_t> handles;
};

TEST_F(Accounts, NewAccountsWithCodesAndTheRefusalsOfCodes) {
  auto sent = ask_code(kAlice);
  ASSERT_TRUE(sent) << why(sent);
  EXPECT_EQ(sent->resend_after_s, 60u);
  EXPECT_GT(sent->expires_at_ms, 0);
  auto alice = register_with(kAlice, code_of(kAlice));
  ASSERT_TRUE(alice) << why(alice);
  EXPECT_FALSE(alice->existing_account);
  EXPECT_FALSE(alice->same_device);
  EXPECT_FALSE(alice->user_id.empty());
  EXPECT_FALSE(alice->device_token.empty());

  auto bob = new_account(kBob);
  ASSERT_TRUE(bob);
  EXPECT_FALSE(bob->existing_account);
  EXPECT_NE(bob->user_id, alice->user_id);
  EXPECT_NE(bob->device_token, alice->device_token);

  // A second code for the number before the resend wait is refused with the wait.
  auto again = ask_code(kAlice);
  ASSERT_FALSE(again);
  ASSERT_TRUE(again.error().error) << again.error().panic;
  EXPECT_EQ(again.error().error->kind, AccountErrorKind::rate_limited);
  EXPECT_GT(again.error().error->retry_after_s, 0u);
  EXPECT_LE(again.error().error->retry_after_s, 60u);
  EXPECT_EQ(again.error().error->message, "too many code requests");

  ASSERT_TRUE(ask_code(kCarol));
  const std::string code = code_of(kCarol);
  ASSERT_FALSE(code.empty());
  auto wrong = register_with(kCarol, code == "111111" ? "222222" : "111111");
  ASSERT_FALSE(wrong);
  ASSERT_TRUE(wrong.error().error) << wrong.error().panic;
  EXPECT_EQ(wrong.error().error->kind, AccountErrorKind::wrong_code);
  EXPECT_EQ(wrong.error().error->message, "wrong code");
  EXPECT_FALSE(wrong.error().error->pin_set);

  shift(11 * 60);  // past the code's ten minutes
  auto expired = register_with(kCarol, code);
  ASSERT_FALSE(expired);
  ASSERT_TRUE(expired.error().error) << expired.error().panic;
  EXPECT_EQ(expired.error().error->kind, AccountErrorKind::wrong_code);
  EXPECT_EQ(expired.error().error->message, "code expired");

  // The resend wait is over too: the number gets a new code and an account.
  auto carol = new_account(kCarol);
  ASSERT_TRUE(carol);
  EXPECT_FALSE(carol->existing_account);
}

TEST_F(Accounts, APinSetOnAnOpenMessengerGuardsTheNumber) {
  auto alice = new_account(kAlice);
  ASSERT_TRUE(alice);
  std::unique_ptr<EventStream> events;
  const auto m = open(*alice, kAlice, events);
  ASSERT_NE(m, 0u);

  auto set = lib().call<fn::accounts_set_registration_pin>(m, std::string("1234"));
  ASSERT_TRUE(set) << why(set);
  EXPECT_TRUE(set->pin_set);
  EXPECT_GT(set->pin_since_ms, 0);

  // A PIN of the wrong form is refused before anything is sent.
  auto short_pin = lib().call<fn::accounts_set_registration_pin>(m, std::string("12"));
  ASSERT_FALSE(short_pin);
  ASSERT_TRUE(short_pin.error().error) << short_pin.error().panic;
  EXPECT_EQ(short_pin.error().error->kind, MessengerErrorKind::invalid);
  EXPECT_EQ(short_pin.error().error->message, "invalid argument: the PIN must be 4 to 12 digits");

  // A right code alone no longer lets the number in: the refusal says a PIN guards it.
  shift(61);  // the resend wait
  ASSERT_TRUE(ask_code(kAlice));
  auto locked = register_with(kAlice, code_of(kAlice));
  ASSERT_FALSE(locked);
  ASSERT_TRUE(locked.error().error) << locked.error().panic;
  const AccountError& lock = *locked.error().error;
  EXPECT_EQ(lock.kind, AccountErrorKind::already_registered);
  EXPECT_TRUE(lock.pin_set);
  EXPECT_EQ(lock.attempts_left, 5u);
  EXPECT_EQ(lock.recovery_wait_s, 7u * 24 * 3600);
  EXPECT_EQ(lock.locked_until_ms, 0);
  EXPECT_TRUE(lock.approval_id.empty());
  EXPECT_TRUE(lock.approval_secret.empty());

  auto wrong = register_with_pin(kAlice, "9999");
  ASSERT_FALSE(wrong);
  ASSERT_TRUE(wrong.error().error) << wrong.error().panic;
  EXPECT_EQ(wrong.error().error->kind, AccountErrorKind::wrong_pin);
  EXPECT_TRUE(wrong.error().error->pin_set);
  EXPECT_EQ(wrong.error().error->attempts_left, 4u);

  auto empty = register_with_pin(kAlice, "");
  ASSERT_FALSE(empty);
  ASSERT_TRUE(empty.error().error) << empty.error().panic;
  EXPECT_EQ(empty.error().error->kind, AccountErrorKind::invalid);
  EXPECT_EQ(empty.error().error->message, "the PIN must be 4 to 12 digits");

  // The key the messenger sent is the one a registration derives from the same PIN.
  auto right = register_with_pin(kAlice, "1234");
  ASSERT_TRUE(right) << why(right);
  EXPECT_TRUE(right->existing_account);
  EXPECT_EQ(right->user_id, alice->user_id);
  EXPECT_NE(right->device_id, alice->device_id);
}

TEST_F(Accounts, ARecoveryGoesFromPendingToDoneAndItsCredentialsSignIn) {
  auto alice = new_account(kAlice);
  ASSERT_TRUE(alice);

  auto ticket = lib().call<fn::accounts_start_account_recovery>(
      std::nullopt, service.http_url, Urls{}, std::string(kAlice), std::string("new laptop"));
  ASSERT_TRUE(ticket) << why(ticket);
  EXPECT_EQ(ticket->phone, kAlice);
  EXPECT_FALSE(ticket->approval);
  EXPECT_FALSE(ticket->recovery_id.empty());
  EXPECT_FALSE(ticket->recovery_secret.empty());
  EXPECT_GT(ticket->expires_at_ms, ticket->ready_at_ms);

  auto check = [&](const RecoveryTicket& t) {
    return lib().call<fn::accounts_check_account_recovery>(std::nullopt, service.http_url,
                                                           Urls{}, t, std::string("new laptop"),
                                                           false);
  };
  auto status = check(*ticket);
  ASSERT_TRUE(status) << why(status);
  EXPECT_EQ(status->state, RecoveryState::pending);
  EXPECT_EQ(status->ready_at_ms, ticket->ready_at_ms);
  EXPECT_FALSE(status->credentials);

  // A ticket with a secret of its own is not the holder's.
  auto forged = *ticket;
  forged.recovery_secret.assign(forged.recovery_secret.size(), 0);
  auto refused = check(forged);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().error) << refused.error().panic;
  EXPECT_EQ(refused.error().error->kind, AccountErrorKind::not_found);

  shift(7 * 24 * 3600);  // the recovery wait
  status = check(*ticket);
  ASSERT_TRUE(status) << why(status);
  EXPECT_EQ(status->state, RecoveryState::done);
  ASSERT_TRUE(status->credentials);
  EXPECT_EQ(status->credentials->user_id, alice->user_id);
  EXPECT_TRUE(status->credentials->existing_account);
  EXPECT_NE(status->credentials->device_token, alice->device_token);

  std::unique_ptr<EventStream> events;
  const std::uint64_t handle = open(*status->credentials, kAlice, events);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(wait_connected(handle, *events));
  EXPECT_EQ(service.ask("connected " + status->credentials->user_id + " " +
                        std::to_string(status->credentials->device_id)),
            "yes");

  auto none = lib().call<fn::accounts_start_account_recovery>(
      std::nullopt, service.http_url, Urls{}, std::string(kBob), std::string("new laptop"));
  ASSERT_FALSE(none);
  ASSERT_TRUE(none.error().error) << none.error().panic;
  EXPECT_EQ(none.error().error->kind, AccountErrorKind::not_found);
}

}  // namespace
}  // namespace orlind::ffi::e2e
