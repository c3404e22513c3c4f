#include "features/onboarding/core_registration.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "data/account/recovery_ticket.h"
#include "data/account/registration_api.h"
#include "features/onboarding/code_page_controller.h"
#include "features/onboarding/recovery_page_controller.h"
#include "l10n/qstring_print.h"
#include "onboarding_fixture.h"

namespace orlind::app::onboarding {
namespace {

void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The account layer's client with scripted answers, in place of the bridge.
class ScriptedApi final : public RegistrationApi {
 public:
  QString serverUrl() const override { return "https://a.test"; }
  void requestCode(const QString&, const QString&, bool,
                   RegistrationReply<bridge::CodeSent> done) override {
    answer(std::move(done), code);
  }
  void registerDevice(const QString& phone, const QString& verification, const QString&, bool,
                      const std::optional<app::PreviousDevice>& previous, const QString& pin,
                      bool forgotPin, RegistrationReply<bridge::DeviceCredentials> done) override {
    calls << QStringList{phone, verification, pin, forgotPin ? "forgot" : "-",
                         previous ? QString::number(previous->deviceId) : "none"};
    answer(std::move(done), credentials);
  }
  void checkRecovery(const bridge::RecoveryTicket& ticket, const QString&, bool wait,
                     RegistrationReply<bridge::RecoveryStatus> done) override {
    checked << ticket;
    (void)wait;
    answer(std::move(done), recovery);
  }
  template <class T>
  void answer(RegistrationReply<T> done, RegistrationResult<T> r) {
    QTimer::singleShot(0, [done = std::move(done), r] { done(r); });
  }

  RegistrationResult<bridge::CodeSent> code = bridge::CodeSent{0, 30};
  RegistrationResult<bridge::DeviceCredentials> credentials;
  RegistrationResult<bridge::RecoveryStatus> recovery = bridge::RecoveryStatus{};
  QList<QStringList> calls;
  QList<bridge::RecoveryTicket> checked;
};

class CoreRegistrationTest : public testing::OnboardingFixture {
 protected:
  void SetUp() override {
    OnboardingFixture::SetUp();
    onboarded();
    _scope.overrideWith<RegistrationApiHolder>(registrationApiProvider, [this](ProviderScope&) {
      return std::make_unique<RegistrationApiHolder>([this](const QString&) { return _api; },
                                                     "https://a.test");
    });
    // The real adapter over the account layer, not the in-memory service.
    _scope.overrideWith<RegistrationPortHolder>(registrationPortProvider, [](ProviderScope& s) {
      return std::make_unique<RegistrationPortHolder>(std::make_unique<CoreRegistration>(
          s.read(registrationApiProvider), s.read(recoveryTicketStoreProvider),
          s.read(accountProvider)));
    });
  }
  std::shared_ptr<ScriptedApi> _api = std::make_shared<ScriptedApi>();
};

bridge::AccountError refusal(bridge::AccountErrorKind kind) {
  bridge::AccountError e;
  e.kind = kind;
  e.retryAfterS = 7;
  e.pinSet = true;
  e.attemptsLeft = 2;
  e.lockedUntilMs = 1234;
  e.approvalId = "aid";
  e.approvalSecret = "asecret";
  e.approvalReadyAtMs = 5000;
  e.approvalExpiresAtMs = 9000;
  return e;
}

TEST_F(CoreRegistrationTest, TheServicesRefusalsReachTheScreensFieldByField) {
  _api->credentials =
      std::unexpected(RegistrationError{refusal(bridge::AccountErrorKind::wrongPin), "wrong pin"});
  std::optional<Result<DeviceCredentials>> got;
  services().port.registerDevice(
      RegisterRequest{"+493012345678", "123456", "desk", true, {}, "1111", false},
      [&](Result<DeviceCredentials> r) { got = r; });
  drain();
  ASSERT_TRUE(got && !got->has_value());
  ASSERT_TRUE(got->error().account.has_value());
  const AccountError& e = *got->error().account;
  EXPECT_EQ(e.kind, AccountErrorKind::wrongPin);
  EXPECT_EQ(e.retryAfterS, 7u);
  EXPECT_TRUE(e.pinRequired);
  EXPECT_EQ(e.attemptsLeft, 2u);
  EXPECT_EQ(e.pinLockedUntilMs, 1234);
  EXPECT_EQ(e.ticketId, "aid");
  EXPECT_EQ(e.ticketSecret, "asecret");
  EXPECT_EQ(e.ticketReadyMs, 5000);
  EXPECT_EQ(e.ticketExpiresMs, 9000);

  // A failure of the bridge or the core is no account error: a server error on screen.
  _api->code = std::unexpected(RegistrationError{std::nullopt, "the core did not load"});
  std::optional<Result<CodeSent>> code;
  services().port.requestCode("+493012345678", "en", false, [&](Result<CodeSent> r) { code = r; });
  drain();
  ASSERT_TRUE(code && !code->has_value());
  EXPECT_FALSE(code->error().account.has_value());
}

TEST_F(CoreRegistrationTest, ForgotPinKeepsTheApprovalTicketInTheKeychainForTheRecoveryPage) {
  pendingCode("+493012345678", 60);
  auto code = std::make_unique<CodePageController>();
  code->attach(services());
  _api->credentials =
      std::unexpected(RegistrationError{refusal(bridge::AccountErrorKind::alreadyRegistered), ""});
  code->setCode("123456");
  drain();
  ASSERT_TRUE(code->pinNeeded());
  _api->credentials =
      std::unexpected(RegistrationError{refusal(bridge::AccountErrorKind::approvalNeeded), ""});
  code->confirm(true);
  drain();
  EXPECT_EQ(_api->calls.back(), (QStringList{"+493012345678", "123456", "", "forgot", "none"}));
  EXPECT_EQ(router().location(), "/register/recovery");
  code.reset();

  // The recovery page reads it back through the strict reader and checks it.
  bridge::DeviceCredentials creds{"u1", 3, "device-token", true, true};
  _api->recovery = bridge::RecoveryStatus{bridge::RecoveryState::done, 0, creds};
  auto recovery = std::make_unique<RecoveryPageController>();
  recovery->attach(services());
  drain();
  ASSERT_EQ(_api->checked.size(), 1);
  EXPECT_EQ(_api->checked[0],
            (bridge::RecoveryTicket{"+493012345678", "aid", "asecret", 5000, 9000, true}));
  drain();
  ASSERT_TRUE(services().account.signedIn());
  EXPECT_EQ(services().account.account()->deviceId, 3);
  EXPECT_EQ(services().account.account()->phone, "+493012345678");
  std::optional<SecureResult<std::optional<app::RecoveryTicket>>> left;
  _scope.read(recoveryTicketStoreProvider).read([&](auto r) { left = r; });
  drain();
  ASSERT_TRUE(left && left->has_value());
  EXPECT_FALSE(left->value().has_value());  // deleted once the request ended
}

}  // namespace
}  // namespace orlind::app::onboarding
