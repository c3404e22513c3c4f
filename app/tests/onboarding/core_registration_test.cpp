/*
 * Tests the registration adapter, CoreRegistration, with a scripted account client beneath it and
 * the onboarding page controllers above it. A test first sets the reply the client should give,
 * then calls the port or drives a page, then runs the event loop with drain() so that the queued
 * replies arrive, and only then checks results. The scripted client is shared between the fixture
 * and the provider override, so a test can change its replies and read its recorded calls while
 * the adapter is using it. The last test builds its own adapter for each case in order to pass in
 * a keychain that fails.
 */
#include "features/onboarding/core_registration.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "data/account/recovery_ticket.h"
#include "data/account/registration_api.h"
#include "shell/startup_log.h"
#include "features/onboarding/code_page_controller.h"
#include "features/onboarding/phone_page_controller.h"
#include "features/onboarding/recovery_page_controller.h"
#include "l10n/qstring_print.h"
#include "onboarding_fixture.h"

namespace orlind::app::onboarding {
namespace {

// Replies are queued rather than given inside the call, and handling one may queue another, so a
// single pass might not be enough. The fixed count keeps a test from hanging; a chain of steps
// needing more passes would still be unfinished when the checks run.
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
    // One entry per call, in the order phone, code, PIN, forgot mark, previous device id. An empty
    // PIN stays an empty string, while "-" and "none" stand for an unset flag and an absent
    // device.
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
  // Takes the result by value, so the reply is fixed at the moment of the request: assigning a new
  // script afterwards affects only later requests. The zero timer makes the callback run from the
  // event loop, after the requesting method has returned, so nothing is delivered until drain()
  // runs.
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
    // The inner factory ignores its argument and hands out the same _api each time, which is what
    // lets a test script the client that the adapter really calls.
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

// Fills in every detail whatever the kind, with a different value for each number and string, so
// that a mapping that swaps two fields, such as the ready time 5000 and the expiry time 9000,
// fails a check.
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
  // The outer optional shows whether the callback ran at all; the Result inside it shows whether
  // it brought an error. Both are checked before the error is read.
  std::optional<Result<DeviceCredentials>> got;
  services().port.registerDevice(
      RegisterRequest{"+493012345678", "123456", "desk", true, {}, "1111", false},
      [&](Result<DeviceCredentials> r) { got = r; });
  drain();
  ASSERT_TRUE(got && !got->has_value());
  ASSERT_TRUE(got->error().account.has_value());
  // The app's error type names several fields differently from the bridge's: pinSet arrives as
  // pinRequired, lockedUntilMs as pinLockedUntilMs, and the approval fields as ticket fields.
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
  // confirm() is not called for this first attempt: entering the six digits must by itself lead to
  // the alreadyRegistered reply, which turns on the PIN step.
  code->setCode("123456");
  drain();
  ASSERT_TRUE(code->pinNeeded());
  // Has to be replaced before confirm(), because the reply is copied when the request is made.
  _api->credentials =
      std::unexpected(RegistrationError{refusal(bridge::AccountErrorKind::approvalNeeded), ""});
  code->confirm(true);
  drain();
  EXPECT_EQ(_api->calls.back(), (QStringList{"+493012345678", "123456", "", "forgot", "none"}));
  EXPECT_EQ(router().location(), "/register/recovery");
  // The code page is destroyed before the recovery page is created, so the ticket cannot be handed
  // over by a living controller.
  code.reset();

  // The recovery page reads it back through the strict reader and checks it.
  bridge::DeviceCredentials creds{"u1", 3, "device-token", true, true};
  _api->recovery = bridge::RecoveryStatus{bridge::RecoveryState::done, 0, creds};
  auto recovery = std::make_unique<RecoveryPageController>();
  recovery->attach(services());
  drain();
  ASSERT_EQ(_api->checked.size(), 1);
  // The phone is the one the code was sent to; "aid", "asecret", 5000 and 9000 are the approval
  // values from refusal(), now back from storage unchanged.
  EXPECT_EQ(_api->checked[0],
            (bridge::RecoveryTicket{"+493012345678", "aid", "asecret", 5000, 9000, true}));
  drain();
  ASSERT_TRUE(services().account.signedIn());
  EXPECT_EQ(services().account.account()->deviceId, 3);
  // The credentials in the recovery reply carry no phone number, so it has to be carried over from
  // the request.
  EXPECT_EQ(services().account.account()->phone, "+493012345678");
  // Three layers to tell apart: the callback ran, the read succeeded, and a ticket was found. The
  // test wants the first two true and the last false, so a failed read does not pass as a deleted
  // ticket.
  std::optional<SecureResult<std::optional<app::RecoveryTicket>>> left;
  _scope.read(recoveryTicketStoreProvider).read([&](auto r) { left = r; });
  drain();
  ASSERT_TRUE(left && left->has_value());
  EXPECT_FALSE(left->value().has_value());  // deleted once the request ended
}

// A keychain whose every write fails the way the person's may: nothing answers, or locked.
class RefusingKeychain final : public Keychain {
 public:
  explicit RefusingKeychain(KeychainFault fault) : _fault(fault) {}
  void read(const QString&, QObject* context, Done done) override { answer(context, std::move(done)); }
  void write(const QString&, const QString&, QObject* context, Done done) override {
    ++writes;
    answer(context, std::move(done));
  }
  void remove(const QString&, QObject* context, Done done) override { answer(context, std::move(done)); }
  int writes = 0;

 private:
  // The failure is queued on the caller's context object, so it arrives after the call has
  // returned, and Qt drops it if that object is destroyed first.
  void answer(QObject* context, Done done) {
    const KeychainResult r{false, {}, QStringLiteral("the keychain said no"), _fault};
    QMetaObject::invokeMethod(context, [done = std::move(done), r] { done(r); }, Qt::QueuedConnection);
  }
  KeychainFault _fault;
};

// Each thing that can stop a registration on this computer or at the service says what it
// is, on the phone page and in the start-up log with its detail; a keychain that cannot
// take the account's token is found before the service is asked to record the number.
TEST_F(CoreRegistrationTest, EachCauseOfAFailedRegistrationIsShownAndLogged) {
  QTemporaryDir logs;
  qputenv("LOCALAPPDATA", QFile::encodeName(logs.path()));
  using Kind = bridge::CoreLoadError::Kind;
  // Each row sets exactly one of keychain, core and refusal. The text in shown must match the
  // page's error exactly, while logged need only occur somewhere in the log.
  struct Case {
    const char* name;
    std::optional<KeychainFault> keychain;  // none: a keychain that works
    std::optional<Kind> core;               // the core failed to load this way
    std::optional<bridge::AccountErrorKind> refusal;
    const char* shown;
    const char* logged;
  } cases[] = {
      {"core not found", {}, Kind::notFound, {},
       "Orlind is not installed completely: its core library is missing. Reinstall the app.",
       "core library not found: cannot load (tried: /opt/a/liborlind_ffi.so: not found)"},
      {"wrong core", {}, Kind::wrong, {},
       "Orlind's core library does not belong to this version of the app. Reinstall the app.",
       "wrong core library: cannot load (tried: /opt/a/liborlind_ffi.so: not found)"},
      {"no keychain", KeychainFault::missing, {}, {},
       "No keychain answers on this computer. Orlind keeps your account's keys only in the system "
       "keychain: start one, such as GNOME Keyring or KWallet, and try again.",
       "no keychain: keychain: the keychain said no"},
      {"locked keychain", KeychainFault::locked, {}, {}, "The keychain is locked. Unlock it and try again.",
       "keychain locked: keychain: the keychain said no"},
      {"service unreachable", {}, {}, bridge::AccountErrorKind::network,
       "No connection to the server. Check the internet connection and try again.", "service answered"},
      {"service refused", {}, {}, bridge::AccountErrorKind::notAllowed,
       "This number cannot register: Orlind is in a closed test.", "service answered"},
  };
  for (const auto& c : cases) {
    // The fallback fault only satisfies the constructor: rows without a keychain fault use the
    // working keychain instead.
    RefusingKeychain refusing(c.keychain.value_or(KeychainFault::other));
    MemoryKeychain working;
    Keychain* keychain = c.keychain ? static_cast<Keychain*>(&refusing) : &working;
    // Built anew for each row because the keychain is a constructor argument. The page is declared
    // after the port and the services, so it is destroyed before them at the end of each pass.
    CoreRegistration port(_scope.read(registrationApiProvider), _scope.read(recoveryTicketStoreProvider),
                          _scope.read(accountProvider), keychain);
    OnboardingServices s(port, _clock, router(), _scope.read(settingsProvider), _scope.read(accountProvider),
                         _scope.read(backupRestorePendingProvider), _scope.read(profileSetupPendingProvider),
                         _scope.read(permissionsIntroPendingProvider), _scope.read(pendingSrcProvider),
                         _scope.read(pendingCodeProvider), _scope.read(phoneRegionProvider),
                         preferencesOf(_scope));
    _api->calls.clear();
    if (c.core) {
      // Both core rows carry the same message, so the difference in what is shown and logged comes
      // from the kind alone. Keychain rows set no reply, and the call count below shows that none
      // was requested.
      _api->credentials = std::unexpected(
          RegistrationError{std::nullopt, "cannot load (tried: /opt/a/liborlind_ffi.so: not found)", *c.core});
    } else if (c.refusal) {
      _api->credentials = std::unexpected(RegistrationError{refusal(*c.refusal), "", std::nullopt});
    }
    // Removed before the page acts, so that the text found below comes from this row and not from
    // an earlier one.
    QFile::remove(startupLogPath());
    PhonePageController page;
    page.attach(s);
    drain();
    page.setPhone("+493012345678");
    page.submit();
    drain();
    EXPECT_EQ(page.error(), c.shown) << c.name;
    EXPECT_FALSE(page.busy()) << c.name;
    // A failed core load still counts as one call, since it is scripted as the client's reply.
    // With a keychain fault the count must be 0: the registration stops before the client is
    // asked.
    EXPECT_EQ(_api->calls.size(), c.keychain ? 0 : 1) << c.name;
    QFile log(startupLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.name;
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("onboarding: ")) && text.contains(c.logged))
        << c.name << ": " << text.toStdString();
    EXPECT_FALSE(text.contains("device-token")) << c.name;
  }
  qunsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace orlind::app::onboarding
