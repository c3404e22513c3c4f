// The registration client through the real core library against the test
// service (a process of its own), with the account and its token in the real
// keychain of the launcher's session: a new number registers, the token
// survives a restart, a wrong code is refused with its kind, and a device kept
// at sign-out comes back as the same device.

#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "../keyring_support.h"
#include "bridge/core_loader.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "data/account/registration_api.h"
#include "harness/qt_harness.h"

namespace orlind::app {
namespace {

using orlind::testing::awaitReply;
using Credentials = RegistrationResult<DeviceCredentials>;

// The test service as a child process, spoken to by lines; every read is bounded.
class Service {
 public:
  Service() {
    _process.start(QStringLiteral(ORLIND_E2E_SERVICE), QStringList());
    if (!_process.waitForStarted(30000)) return;
    while (auto line = readLine()) {
      const QStringList words = line->split(' ');
      if (words[0] == "http" && words.size() > 1) httpUrl = words[1];
      if (words[0] == "ready") {
        _ready = true;
        return;
      }
    }
  }
  ~Service() {
    _process.closeWriteChannel();  // the service ends when its input closes
    if (!_process.waitForFinished(30000)) _process.kill();
  }
  bool ready() const { return _ready; }
  QString codeOf(const QString& phone) {
    _process.write(("code " + phone + "\n").toUtf8());
    const auto line = readLine();
    return line && line->startsWith("code ") ? line->mid(5) : QString();
  }
  // Moves the service's clock on (the wait before another code).
  bool shift(int seconds) {
    _process.write(("shift " + QString::number(seconds) + "\n").toUtf8());
    return readLine() == QStringLiteral("ok");
  }
  QString httpUrl;

 private:
  std::optional<QString> readLine() {
    while (!_process.canReadLine()) {
      if (!_process.waitForReadyRead(60000)) return std::nullopt;
    }
    return QString::fromUtf8(_process.readLine()).trimmed();
  }
  QProcess _process;
  bool _ready = false;
};

class RegistrationE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orlind::testing::keyringMode() != "unlocked") GTEST_SKIP() << "needs with-keyring";
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    ASSERT_TRUE(_service.ready());
    _api = std::make_shared<CoreRegistrationApi>(
        _service.httpUrl, [] { return QStringList(); },
        []() -> std::optional<QString> { return QStringLiteral("e2e-test"); },
        bridgeRegistrationPort());
    restart();
  }
  void TearDown() override { SharedPreferences::resetForTests(); }

  // New app objects over the same preference file and keyring.
  void restart() {
    _account.reset();
    _tokens.reset();
    SharedPreferences::resetForTests();
    _prefs = SharedPreferences::open(
        std::make_unique<QSettings>(_dir.path() + "/p.ini", QSettings::IniFormat));
    _keychain = systemKeychain();
    _tokens = std::make_unique<SecureTokenStore>(*_keychain, "");
    _account = std::make_unique<AccountNotifier>(_prefs, *_tokens);
  }

  Credentials registerWith(const QString& phone, const QString& code,
                           std::optional<PreviousDevice> previous = std::nullopt) {
    auto r = awaitReply<Credentials>([&](auto done) {
      _api->registerDevice(phone, code, thisDeviceName(), true, previous, "", false, done);
    });
    EXPECT_TRUE(r.has_value()) << "no answer";
    return r.value_or(std::unexpected(RegistrationError{{}, "no answer"}));
  }
  QString askCode(const QString& phone) {
    auto sent = awaitReply<RegistrationResult<CodeSent>>(
        [&](auto done) { _api->requestCode(phone, "en", false, done); });
    EXPECT_TRUE(sent && sent->has_value())
        << (sent && !sent->has_value() ? sent->error().message.toStdString()
                                       : std::string("no answer"));
    return _service.codeOf(phone);
  }
  void signIn(const QString& phone, const DeviceCredentials& c) {
    auto done = awaitReply<SecureResult<void>>([&](auto d) {
      _account->signIn(Account{c.userId, c.deviceId, phone}, c.deviceToken, d);
    });
    ASSERT_TRUE(done && done->has_value());
  }

  Service _service;
  QTemporaryDir _dir;
  std::shared_ptr<CoreRegistrationApi> _api;
  std::shared_ptr<SharedPreferences> _prefs;
  std::unique_ptr<Keychain> _keychain;
  std::unique_ptr<SecureTokenStore> _tokens;
  std::unique_ptr<AccountNotifier> _account;
};

TEST_F(RegistrationE2E, RegisterSignInRestartAndComeBackAsTheKeptDevice) {
  const QString phone = "+15550008001";
  const QString code = askCode(phone);
  ASSERT_FALSE(code.isEmpty());

  // A wrong code is the service's refusal, with its kind.
  const Credentials wrong = registerWith(phone, code == "000000" ? "111111" : "000000");
  ASSERT_FALSE(wrong.has_value());
  ASSERT_TRUE(wrong.error().account.has_value()) << wrong.error().message.toStdString();
  EXPECT_EQ(wrong.error().account->kind, bridge::AccountErrorKind::wrongCode);

  const Credentials first = registerWith(phone, code);
  ASSERT_TRUE(first.has_value()) << first.error().message.toStdString();
  EXPECT_FALSE(first->sameDevice);
  ASSERT_NO_FATAL_FAILURE(signIn(phone, *first));

  restart();
  ASSERT_TRUE(_account->signedIn());
  EXPECT_EQ(_account->account()->userId, first->userId);
  auto token = awaitReply<SecureResult<std::optional<QString>>>([&](auto d) { _tokens->read(d); });
  ASSERT_TRUE(token && token->has_value());
  EXPECT_EQ(**token, first->deviceToken);

  // Signed out by the service: the device is kept, and the same number comes
  // back on this computer as the same device.
  ASSERT_TRUE(
      awaitReply<SecureResult<void>>([&](auto d) { _account->signOut(true, d); })->has_value());
  restart();
  auto kept = awaitReply<SecureResult<std::optional<PreviousDevice>>>(
      [&](auto d) { _account->previousDevice(phone, d); });
  ASSERT_TRUE(kept && kept->has_value() && kept->value().has_value());
  EXPECT_EQ((*kept)->value().deviceId, first->deviceId);

  ASSERT_TRUE(_service.shift(61));
  const Credentials again = registerWith(phone, askCode(phone), (*kept)->value());
  ASSERT_TRUE(again.has_value()) << again.error().message.toStdString();
  EXPECT_TRUE(again->existingAccount);
  EXPECT_TRUE(again->sameDevice);
  EXPECT_EQ(again->deviceId, first->deviceId);
  EXPECT_EQ(again->userId, first->userId);
}

}  // namespace
}  // namespace orlind::app
