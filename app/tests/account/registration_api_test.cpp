/*
 * Runs CoreRegistrationApi against a recording bridge port and checks both ends: the arguments
 * that reach the bridge and the result that reaches the caller. A Client wires the two together,
 * and the port's replies stay open until the test completes them. The api loads the core before it
 * goes to the bridge, which is why a load error leaves the list of calls empty. The last two tests
 * cover the holder that swaps clients when the server address changes, and the server address and
 * fallback list kept in the preferences.
 */
#include "data/account/registration_api.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/deployment_config.h"
#include "shell/shared_preferences.h"
#include "data/account/server_urls.h"
#include "harness/test_profile.h"
#include "keyring_support.h"

namespace orlind::app {
namespace {

using bridge::AccountError;
using bridge::AccountErrorKind;
using orlind::testing::awaitReply;

// Records every bridge call and answers when the test says so.
class RecordingPort final : public RegistrationPort {
 public:
  // The answer is ready at once, so a test picks the outcome of the load by setting loadError
  // before it makes a call.
  bridge::Pending<bridge::Unit, bridge::CoreLoadError> ensureCore() override {
    ++loads;
    if (loadError)
      return bridge::Pending<bridge::Unit, bridge::CoreLoadError>::ready(std::unexpected(
          bridge::CallError<bridge::CoreLoadError>(bridge::CoreLoadError{*loadError})));
    return bridge::Pending<bridge::Unit, bridge::CoreLoadError>::ready(bridge::Unit{});
  }
  bridge::Pending<QString, bridge::NoError> loginHint() override {
    return bridge::Pending<QString, bridge::NoError>::ready(hint);
  }
  bridge::Pending<CodeSent, AccountError> requestVerificationCode(
      const QString& baseUrl, const QStringList& fallbacks, const QString& phone, bool voice,
      const QString& language) override {
    // The name of the call comes first and the flag becomes a word, so one list comparison checks
    // the values and their order together.
    calls << QStringList{"code",  baseUrl, fallbacks.join(','), phone, voice ? "voice" : "sms",
                         language};
    // The returned copy shares its reply with the member, so completing the member from the test
    // answers the caller.
    return code;
  }
  bridge::Pending<DeviceCredentials, AccountError> registerDeviceLoginAs(
      const QString& baseUrl, const QStringList& fallbacks, const QString& phone,
      const QString& verification, const QString& pin, bool forgotPin, const QString& deviceName,
      const QString& src, bool loginMode, quint32 previousId, const QString& previousToken,
      const QString& loginHint) override {
    // Positions matter, because a test below reads this list by index: 6 is the forgotten PIN, 8
    // the source, 10 and 11 the previous device, 12 the login hint. A new entry in the middle
    // would shift them.
    calls << QStringList{"register",
                         baseUrl,
                         fallbacks.join(','),
                         phone,
                         verification,
                         pin,
                         forgotPin ? "forgot" : "-",
                         deviceName,
                         src,
                         loginMode ? "login" : "-",
                         QString::number(previousId),
                         previousToken,
                         loginHint};
    return credentials;
  }
  bridge::Pending<RecoveryStatus, AccountError> checkAccountRecovery(
      const QString& baseUrl, const QStringList& fallbacks, const bridge::RecoveryTicket& ticket,
      const QString& deviceName, bool wait) override {
    // The ticket is recorded by its phone alone, so the expected list holds none of its other
    // fields.
    calls << QStringList{"recovery",   baseUrl,    fallbacks.join(','),
                         ticket.phone, deviceName, wait ? "wait" : "-"};
    return recovery;
  }

  // When set, the core load fails with this message; when empty, the load succeeds.
  std::optional<QString> loadError;
  QString hint = "hint-1";
  int loads = 0;
  // One entry for each account call in the order made; ensureCore and loginHint leave no entry.
  QList<QStringList> calls;
  bridge::Pending<CodeSent, AccountError> code;
  bridge::Pending<DeviceCredentials, AccountError> credentials;
  bridge::Pending<RecoveryStatus, AccountError> recovery;
};

struct Client {
  explicit Client(QString server = "https://a.test") {
    // The two lambdas read the members when they are called, so a test may set src after the
    // Client is built. They capture this, so a Client must stay where it was created and not be
    // copied.
    api = std::make_shared<CoreRegistrationApi>(
        std::move(server), [this] { return fallbacks; }, [this] { return src; }, port);
  }
  std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
  QStringList fallbacks{"https://f1.test", "https://f2.test"};
  std::optional<QString> src;
  std::shared_ptr<CoreRegistrationApi> api;
};

using Credentials = RegistrationResult<DeviceCredentials>;

TEST(RegistrationApi, RegisterSendsItsArgumentsInOrderWithTheKeptDevice) {
  Client c;
  c.src = "summer-24";
  const DeviceCredentials creds{"u1", 4, "tok", true, true};
  auto got = awaitReply<Credentials>([&](auto done) {
    // The device name is third here and the PIN sixth, while the bridge wants the PIN right after
    // the code and the name after the forgotten-PIN flag. The expected list below pins that
    // reordering.
    c.api->registerDevice("+15550001111", "123456", "desk", true, PreviousDevice{4, "kept-token"},
                          "9999", true, done);
    c.port->credentials.complete(creds);
  });
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, creds);
  ASSERT_EQ(c.port->calls.size(), 1);
  EXPECT_EQ(c.port->calls[0],
            (QStringList{"register", "https://a.test", "https://f1.test,https://f2.test",
                         "+15550001111", "123456", "9999", "forgot", "desk", "summer-24", "login",
                         "4", "kept-token", "hint-1"}));
}

TEST(RegistrationApi, RegisterWithoutKeptDeviceOrSourceSendsZeroAndEmptyTexts) {
  Client c;
  c.port->hint.clear();  // the hint could not be had
  auto got = awaitReply<Credentials>([&](auto done) {
    c.api->registerDevice("+1", "000000", "desk", true, std::nullopt, "", false, done);
    // The content of the answer does not matter here; the test reads the recorded arguments.
    c.port->credentials.complete(DeviceCredentials{});
  });
  ASSERT_TRUE(got && got->has_value());
  const QStringList& call = c.port->calls.at(0);
  // The fourth argument above is true and the seventh false, so "-" at this place shows that the
  // forgotten-PIN flag comes from the seventh.
  EXPECT_EQ(call[6], "-");   // forgot PIN
  EXPECT_EQ(call[8], "");    // no install source
  EXPECT_EQ(call[10], "0");  // no previous device
  EXPECT_EQ(call[11], "");   // no previous token
  EXPECT_EQ(call[12], "");   // no login hint
}

TEST(RegistrationApi, CodeAndRecoveryCallsPassThroughAndErrorsReachTheCaller) {
  Client c;
  auto code = awaitReply<RegistrationResult<CodeSent>>([&](auto done) {
    c.api->requestCode("+1", "de", true, done);
    c.port->code.complete(CodeSent{100, 60});
  });
  ASSERT_TRUE(code && code->has_value());
  // 60 is the second field of the CodeSent completed above, so the bridge's answer arrives
  // unchanged.
  EXPECT_EQ((*code)->resendAfterS, 60u);
  EXPECT_EQ(c.port->calls.at(0),
            (QStringList{"code", "https://a.test", "https://f1.test,https://f2.test", "+1", "voice",
                         "de"}));

  AccountError refused;
  refused.kind = AccountErrorKind::approvalNeeded;
  refused.message = "approval needed";
  refused.approvalId = "id";
  bridge::RecoveryTicket ticket{"+1", "id", "sec", 1, 2, true};
  auto status = awaitReply<RegistrationResult<RecoveryStatus>>([&](auto done) {
    c.api->checkRecovery(ticket, "desk", true, done);
    c.port->recovery.complete(std::unexpected(bridge::CallError<AccountError>(refused)));
  });
  ASSERT_TRUE(status && !status->has_value());
  // The account field is filled when the bridge reports an AccountError, and the whole value is
  // kept, approval id included.
  ASSERT_TRUE(status->error().account.has_value());
  EXPECT_EQ(*status->error().account, refused);
  EXPECT_EQ(c.port->calls.at(1),
            (QStringList{"recovery", "https://a.test", "https://f1.test,https://f2.test", "+1",
                         "desk", "wait"}));

  // A bridge failure is no AccountError: the screens show it as a server error.
  Client broken;
  // A fresh client is needed, since the code reply of the first one has already been completed.
  auto failed = awaitReply<RegistrationResult<CodeSent>>([&](auto done) {
    broken.api->requestCode("+1", "en", false, done);
    broken.port->code.complete(
        std::unexpected(bridge::CallError<AccountError>(bridge::CoreFailure{"bad answer", {}})));
  });
  ASSERT_TRUE(failed && !failed->has_value());
  EXPECT_FALSE(failed->error().account.has_value());
  EXPECT_EQ(failed->error().message, "bad answer");
}

TEST(RegistrationApi, ACoreThatDoesNotLoadFailsEveryCallBeforeTheBridge) {
  Client c;
  c.port->loadError = "no core library";
  // Nothing completes the port's replies in this test, so both answers can come from the failed
  // load alone.
  auto code = awaitReply<RegistrationResult<CodeSent>>(
      [&](auto done) { c.api->requestCode("+1", "en", false, done); });
  auto reg = awaitReply<Credentials>([&](auto done) {
    c.api->registerDevice("+1", "1", "desk", true, std::nullopt, "", false, done);
  });
  for (const auto* error : {&code->error(), &reg->error()}) {
    EXPECT_FALSE(error->account.has_value());
    EXPECT_EQ(error->message, "no core library");
  }
  EXPECT_TRUE(c.port->calls.isEmpty());
}

TEST(RegistrationApi, ANewServerAddressGivesANewClientAndOldCallsFinishOnTheOld) {
  auto port = std::make_shared<RecordingPort>();
  RegistrationApiHolder holder(
      [port](const QString& url) -> std::shared_ptr<RegistrationApi> {
        // Both clients share one port, so calls from the old and the new one land in the same
        // list.
        return std::make_shared<CoreRegistrationApi>(
            url, [] { return QStringList(); }, [] { return std::nullopt; }, port);
      },
      "https://old.test");
  std::optional<RegistrationResult<CodeSent>> got;
  holder.api()->requestCode("+1", "en", false, [&](auto r) { got = std::move(r); });
  // The call must have reached the bridge before the address changes, or the test would not cover
  // a call in flight.
  orlind::testing::QmlHarness::waitFor([&] { return !port->calls.isEmpty(); });

  // Holding the old client during the comparison also keeps its memory from being reused for the
  // new one, which could make two different clients look equal.
  auto before = holder.api();
  holder.serverUrlChanged("https://new.test");
  EXPECT_NE(holder.api(), before);
  EXPECT_EQ(holder.api()->serverUrl(), "https://new.test");
  before.reset();  // only the call in flight keeps the old client now

  port->code.complete(CodeSent{1, 2});
  orlind::testing::QmlHarness::waitFor([&] { return got.has_value(); });
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(port->calls.at(0).at(1), "https://old.test");
}

TEST(ServerUrls, FallbacksFollowTheChosenServer) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  const QString builtIn = QString::fromLatin1(deployment::kServerUrl);
  // Traced through: the first entry loses its spaces and final slash, the empty one is dropped,
  // the third repeats the first, the built-in address is the server in use, and 5 is not text.
  // That leaves b.test and c.test.
  prefs->setString("server_list_urls", R"([" https://b.test/ ", "", "https://b.test", ")" +
                                           builtIn + R"(", 5, "https://c.test"])");
  EXPECT_EQ(fallbackServerUrls(*prefs, builtIn), (QStringList{"https://b.test", "https://c.test"}));
  // The list is still stored, but a server chosen by the user gets no fallbacks.
  prefs->setString("server_url", "http://127.0.0.1:8080/");
  EXPECT_EQ(fallbackServerUrls(*prefs, "http://127.0.0.1:8080"), QStringList());
  prefs->setString("server_list_urls", "not json");
  // Back to the built-in server, so the empty result below comes from the unreadable list and not
  // from the chosen address.
  prefs->remove("server_url");
  EXPECT_EQ(fallbackServerUrls(*prefs, builtIn), QStringList());

  ServerUrlNotifier server(prefs);
  EXPECT_EQ(server.url(), builtIn);
  server.set(" http://127.0.0.1:8080/ ");
  EXPECT_EQ(server.url(), "http://127.0.0.1:8080");
  // Empty text removes the preference instead of storing an empty address, so the built-in server
  // applies again.
  server.set("");
  EXPECT_EQ(server.url(), builtIn);
  EXPECT_FALSE(prefs->contains("server_url"));
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
