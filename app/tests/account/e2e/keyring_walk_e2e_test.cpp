// The app started several times over one preference file and one data folder, on the real core
// against the test service, each time with the real Secret Service of the launcher's session
// answering from one of two keyrings: the account's own (A), then another one (B, as a session
// whose own keyring is not running gets), then A again. Each start is a process of its own (this
// program again, one KeyringWalkRun test), as each start of the app is; the walk (KeyringWalk)
// switches the keyrings between them. Driven by what a person presses.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include "../keyring_support.h"
#include "app.h"
#include "data/account/account_notifier.h"
#include "data/account/account_state.h"
#include "data/account/secure_storage.h"
#include "data/account_keyring.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/onboarding/onboarding_services.h"
#include "harness/demo_scope.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "main.h"
#include "shell/app_lock.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {
namespace {

using orlind::testing::awaitReply;
using orlind::testing::QmlHarness;

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// One Secret Service on the session bus at a time: each keyring is a daemon over a folder of
// its own, stopped before the other one starts, as a person's sessions would have them.
class Keyrings {
 public:
  ~Keyrings() { stop(); }
  // Ends whatever answers now (at first the launcher's daemon), then starts the keyring kept
  // in `folder`, made with `password` the first time and unlocked by it afterwards.
  bool use(const QString& folder, const QByteArray& password) {
    if (!stop()) return false;
    QDir().mkpath(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", folder);
    _daemon = std::make_unique<QProcess>();
    _daemon->setProcessEnvironment(env);
    _daemon->start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!_daemon->waitForStarted(10000)) return false;
    _daemon->write(password);
    _daemon->closeWriteChannel();
    return QmlHarness::waitFor([] { return bus()->isServiceRegistered(kSecrets).value(); },
                               std::chrono::seconds(20));
  }

 private:
  static QDBusConnectionInterface* bus() { return QDBusConnection::sessionBus().interface(); }
  bool stop() {
    if (_daemon) {
      _daemon->terminate();
      _daemon->waitForFinished(10000);
      _daemon.reset();
    } else if (const auto pid = bus()->servicePid(kSecrets); pid.isValid() && pid.value() > 0) {
      ::kill(pid_t(pid.value()), SIGTERM);  // the launcher's own daemon, for this test alone
    }
    return QmlHarness::waitFor([] { return !bus()->isServiceRegistered(kSecrets).value(); },
                               std::chrono::seconds(20));
  }
  std::unique_ptr<QProcess> _daemon;
};

// The environment a start gets from the walk.
const char* const kWalkDir = "ORLIND_WALK_DIR";
const char* const kWalkUrl = "ORLIND_WALK_URL";
// "phone user device token", one per account the service made, joined by ";".
const char* const kWalkDevices = "ORLIND_WALK_DEVICES";

QStringList storeFilesIn(const QString& dir) {
  return QDir(dir + "/data/orlind").entryList({"orlind-*.db"}, QDir::Files);
}

// One start of the app.
class KeyringWalkRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kWalkDir)) GTEST_SKIP() << "a start of the keyring walk";
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    _dir = qEnvironmentVariable(kWalkDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(_dir + "/data"));
    for (const QString& d : qEnvironmentVariable(kWalkDevices).split(';', Qt::SkipEmptyParts)) {
      const QStringList w = d.split(' ');
      if (w.size() == 4) _devices.push_back({w[0], w[1], w[3], w[2].toUInt()});
    }
    ASSERT_EQ(_devices.size(), 4);
    // The preference file lies in the walk's folder: the same at every start.
    SharedPreferences::resetForTests();
    _prefs =
        SharedPreferences::open(std::make_unique<QSettings>(_dir + "/p.ini", QSettings::IniFormat));
    _prefs->setBool("onboarded", true);
    _prefs->setString("server_url", qEnvironmentVariable(kWalkUrl));
    usePreferences(_scope, _prefs);
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(480, 800);
    _scope.read(routerProvider).go("/chats");
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  }
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  QQuickItem* item(const QString& name) { return _harness->find(name); }
  bool shows(const QString& name, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return QmlHarness::waitFor(
        [&] {
          QQuickItem* i = item(name);
          return i && i->isVisible() && i->width() > 0;
        },
        bound);
  }
  bool hidden(const QString& name) {
    QQuickItem* i = item(name);
    return !i || !i->isVisible();
  }
  void click(const QString& name) {
    ASSERT_TRUE(shows(name)) << name.toStdString();
    _harness->click(item(name));
  }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  void typePasscode(const QString& digits) {
    for (const QChar d : digits) click("passcode-key-" + QString(d));
  }
  QString where() { return _scope.read(routerProvider).location(); }
  bool at(const QString& location) {
    return QmlHarness::waitFor([&] { return where() == location; }, std::chrono::seconds(60));
  }
  void signIn(const orlind::testing::ServiceDevice& d) {
    auto signedIn = awaitReply<SecureResult<void>>([&](auto done) {
      _scope.read(accountProvider).signIn(Account{d.userId, d.deviceId, d.phone}, d.token, done);
    });
    ASSERT_TRUE(signedIn && signedIn->has_value())
        << (signedIn && !*signedIn ? (*signedIn).error().message.toStdString() : "no answer");
  }
  // The chats the open messenger lists, or none when it does not open.
  std::optional<std::vector<ChatSummary>> chats() {
    auto r = awaitReply<MessagingResult<std::vector<ChatSummary>>>(
        [&](auto done) { _scope.read(chatListPortProvider)->listChats(done); });
    if (!r || !*r) return std::nullopt;
    return **r;
  }
  void send(const QString& to, const QString& text) {
    auto sent = awaitReply<MessagingResult<ChatMessage>>([&](auto done) {
      _scope.read(messagesPortProvider)->sendText(to, text, std::nullopt, done);
    });
    ASSERT_TRUE(sent && sent->has_value())
        << (sent && !*sent ? (*sent).error().message.toStdString() : "no answer");
  }
  std::optional<QString> keychainItem(const QString& key) {
    auto r = awaitReply<KeychainResult>([&](auto done) {
      _scope.read(secureStorageProvider).keychain().read(key, _harness->window(), done);
    });
    if (!r || !r->ok) return std::nullopt;
    return r->value;
  }
  // The English texts the screens show on the way.
  static QString text(const QString& key) {
    static const QMap<QString, QString> texts{
        {"appLockNoPasscode",
         QString::fromUtf8(
             "This keyring holds no passcode for Orlind: it is likely not the keyring Orlind was "
             "set up with. Quit and start Orlind where your keyring is unlocked.")},
        {"keyringTitle", QString::fromUtf8("Your account is in another keyring")},
        {"keyringText",
         QString::fromUtf8(
             "Orlind keeps your account, its passcode and the key to your chats in the keyring it "
             "was set up with, and the keyring answering now holds none of them. Quit and start "
             "Orlind where that keyring is unlocked, or try again once it is.")},
        {"keyringLostText",
         QString::fromUtf8("Without that keyring, Orlind cannot open the chats kept on this "
                           "computer. If you sign in again with your phone number, they are not "
                           "shown, but they stay on this computer: started again with that "
                           "keyring, Orlind opens them as they were.")},
        {"keyringTextThrowAway",
         QString::fromUtf8("Orlind keeps your account, its passcode and the key to your chats in "
                           "the keyring it was set up with. Started outside a terminal, it got a "
                           "throw-away keyring instead, which holds none of them. Quit, and start "
                           "Orlind from a terminal: it asks for the password of your keyring.")},
        {"keyringLostTextThrowAway",
         QString::fromUtf8("This throw-away keyring is deleted when Orlind closes, and a sign-in "
                           "made with it goes with it. Your account and its chats stay on this "
                           "computer: started from a terminal with your keyring's password, "
                           "Orlind opens them as they were.")},
    };
    return texts.value(key);
  }

  QString _dir;
  QList<orlind::testing::ServiceDevice> _devices;  // me, a peer, two other accounts
  std::shared_ptr<SharedPreferences> _prefs;
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

// The walk: the service, the keyrings, and the starts one after another.
class KeyringWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_KEYRING("unlocked");
#ifndef ORLIND_E2E_SERVICE
    GTEST_SKIP() << "no test service in this build";
#else
    _service = std::make_unique<orlind::testing::AccountsService>(
        QStringList{"+15550009101", "+15550009102", "+15550009103", "+15550009104"});
    ASSERT_TRUE(_service->ready());
    ASSERT_EQ(_service->devices.size(), 4);
#endif
  }
  // Runs the start `test` of KeyringWalkRun under whichever keyring answers now.
  // `throwAway`: the keyring is one the run script made for this start only, and says so.
  void start(const QString& test, bool throwAway = false) {
    QStringList devices;
    for (const auto& d : _service->devices)
      devices << QStringList{d.phone, d.userId, QString::number(d.deviceId), d.token}.join(' ');
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kWalkDir, _dir.path());
    env.insert(kWalkUrl, _service->httpUrl);
    env.insert(kWalkDevices, devices.join(';'));
    if (throwAway) env.insert(kRunKeyringVariable, "throw-away");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KeyringWalkRun." + test});
    ASSERT_TRUE(run.waitForStarted(30000));
    // Generous: a sanitizer's report takes long to symbolize.
    ASSERT_TRUE(run.waitForFinished(300000)) << test.toStdString();
    const QString out = QString::fromUtf8(run.readAll());
    ASSERT_EQ(run.exitCode(), 0) << test.toStdString() << ":\n" << out.toStdString();
    ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << test.toStdString() << ":\n"
                                                     << out.toStdString();
  }
  QString keyringA() const {
    return _dir.filePath("keyring-a");
  }
  QString keyringB() const {
    return _dir.filePath("keyring-b");
  }
  QString keyringC() const {
    return _dir.filePath("keyring-c");
  }
  QStringList stores() const {
    return storeFilesIn(_dir.path());
  }

  QTemporaryDir _dir;
  Keyrings _keyrings;
  std::unique_ptr<orlind::testing::AccountsService> _service;
};

// ---- the starts ----

// Under the account's keyring: signed in, a message sent, the lock turned on.
TEST_F(KeyringWalkRun, SignInSendAndLock) {
  ASSERT_NO_FATAL_FAILURE(signIn(_devices[0]));
  ASSERT_NO_FATAL_FAILURE(send(_devices[1].userId, "kept across keyrings"));
  EXPECT_TRUE(shows("chat-list"));
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_1_chats", {"chat-list"}));
  auto locked =
      awaitReply<QString>([&](auto done) { _scope.read(appLockProvider).enable("2580", done); });
  ASSERT_TRUE(locked && locked->isEmpty());
}

// Under another keyring, locked: the passcode cannot be checked and the screen says why; the
// forgotten-passcode panel says first that this is another keyring and offers to quit; signing
// in again comes only past a second step. Beneath, no signed-in screen; nothing is written.
TEST_F(KeyringWalkRun, TheLockSaysAnotherKeyring) {
  ASSERT_TRUE(shows("app-lock-screen")) << "the app is at " << where().toStdString();
  typePasscode("2580");
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return textOf("passcode-message") == text("appLockNoPasscode"); },
                          std::chrono::seconds(30)))
      << textOf("passcode-message").toStdString();
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_2_lock_no_passcode", {"passcode-message"}));
  click("app-lock-forgot");
  ASSERT_TRUE(shows("app-lock-forgot-panel"));
  EXPECT_EQ(textOf("app-lock-forgot-title"), text("keyringTitle"));
  EXPECT_EQ(textOf("app-lock-forgot-text"), text("keyringText"));
  EXPECT_TRUE(shows("app-lock-quit"));
  EXPECT_TRUE(hidden("app-lock-sign-in-again")) << "signing in again is offered only past quitting";
  EXPECT_TRUE(_harness->saveCheckedPng(
      "keyring_walk_3_lock_another_keyring",
      {"app-lock-forgot-title", "app-lock-quit", "app-lock-keyring-lost"}));
  click("app-lock-keyring-lost");
  ASSERT_TRUE(shows("app-lock-sign-in-again"));
  EXPECT_EQ(textOf("app-lock-forgot-text"), text("keyringLostText"));
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_4_lock_keyring_lost",
                                       {"app-lock-forgot-text", "app-lock-sign-in-again"}));
  click("app-lock-forgot-back");
  EXPECT_TRUE(at("/keyring")) << where().toStdString();
  _scope.read(routerProvider).go("/settings");
  EXPECT_TRUE(at("/keyring"));
  EXPECT_TRUE(_scope.read(accountProvider).signedIn()) << "the account stays as it was";
  EXPECT_EQ(keychainItem("store_key"), std::optional<QString>(QString()))
      << "no store key made here";
}

// Under another keyring, locked: past "Forgot passcode?" and the lost keyring's warning, the lock
// panel signs in again without that keyring.
TEST_F(KeyringWalkRun, TheLockPanelSignsInWithoutTheKeyring) {
  ASSERT_TRUE(shows("app-lock-screen"));
  click("app-lock-forgot");
  click("app-lock-keyring-lost");
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_12_lock_lost_again",
                                       {"app-lock-forgot-text", "app-lock-sign-in-again"}));
  click("app-lock-sign-in-again");
  ASSERT_TRUE(at("/register")) << where().toStdString();
  ASSERT_NO_FATAL_FAILURE(signIn(_devices[2]));
  EXPECT_FALSE(_scope.read(appLockProvider).enabled()) << "this keyring holds no passcode";
}

// Under the account's keyring again: the passcode opens the chats as they were.
TEST_F(KeyringWalkRun, UnlockFindsTheChats) {
  ASSERT_TRUE(shows("app-lock-screen"));
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_5_lock_right_keyring", {"passcode-keypad"}));
  typePasscode("2580");
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return hidden("app-lock-screen"); }, std::chrono::seconds(30)));
  ASSERT_TRUE(at("/chats")) << where().toStdString();
  const auto found = chats();
  ASSERT_TRUE(found) << "the store opens";
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().id, _devices[1].userId);
  EXPECT_EQ(found->front().lastText, std::optional<QString>("kept across keyrings"));
  EXPECT_TRUE(shows("chat-list"));
  EXPECT_TRUE(hidden("chat-list-failed"));
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_6_chats_back", {"chat-list"}));
}

// Under the account's keyring: signed in, a message sent.
TEST_F(KeyringWalkRun, SignInAndSend) {
  ASSERT_NO_FATAL_FAILURE(signIn(_devices[0]));
  ASSERT_NO_FATAL_FAILURE(send(_devices[1].userId, "from the first keyring"));
}

// Under another keyring, unlocked: only the keyring page, wherever one goes. "Try again" reads
// the keychain again: asked while it still holds nothing, the page stays; once the account's
// token is there (and no store is kept under this profile yet), it opens.
TEST_F(KeyringWalkRun, TheKeyringPageAndItsTryAgain) {
  ASSERT_TRUE(at("/keyring")) << where().toStdString();
  ASSERT_TRUE(shows("keyring-quit"));
  EXPECT_EQ(textOf("keyring-title"), text("keyringTitle"));
  EXPECT_TRUE(hidden("keyring-sign-in-again"));
  EXPECT_TRUE(hidden("chat-list")) << "no signed-in screen while no account is open";
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_7_page",
                                       {"keyring-title", "keyring-quit", "keyring-retry"}));
  for (const char* place : {"/settings", "/chats", "/profile"}) {
    _scope.read(routerProvider).go(place);
    EXPECT_TRUE(at("/keyring")) << place;
  }
  auto& keyring = _scope.read(accountKeyringProvider);
  click("keyring-retry");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !keyring.checking(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(at("/keyring"));
  EXPECT_EQ(keychainItem("store_key"), std::optional<QString>(QString()))
      << "nothing made meanwhile";
}

// Under another keyring, the old one gone for good: past the warning, signing in again is
// possible (here as the account that comes back), and opens a store of its own, empty, under a
// new key; the old store stays as it was.
TEST_F(KeyringWalkRun, GoOnWithoutTheKeyring) {
  ASSERT_TRUE(at("/keyring"));
  click("keyring-lost");
  ASSERT_TRUE(shows("keyring-sign-in-again"));
  EXPECT_EQ(textOf("keyring-text"), text("keyringLostText"));
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_8_page_lost",
                                       {"keyring-text", "keyring-sign-in-again"}));
  click("keyring-sign-in-again");
  ASSERT_TRUE(at("/register")) << where().toStdString();
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());
  ASSERT_NO_FATAL_FAILURE(signIn(_devices[2]));
  const auto fresh = chats();
  ASSERT_TRUE(fresh) << "a fresh sign-in opens";
  EXPECT_TRUE(fresh->empty());
  EXPECT_FALSE(keychainItem("store_key").value_or(QString()).isEmpty());
  EXPECT_EQ(storeFilesIn(_dir).size(), 2);
}

// Under another keyring, the old one said lost: "Sign in again" is pressed, and the app is left
// at the number before any sign-in is made.
TEST_F(KeyringWalkRun, SignInAgainLeftAtTheNumber) {
  ASSERT_TRUE(at("/keyring")) << where().toStdString();
  click("keyring-lost");
  click("keyring-sign-in-again");
  ASSERT_TRUE(at("/register")) << where().toStdString();
  EXPECT_FALSE(_scope.read(accountProvider).signedIn());
}

// The same, with the sign-in made up to its code: the restore and profile pages ahead of it
// when the app is left.
TEST_F(KeyringWalkRun, SignInAgainLeftAtItsSetUpPages) {
  ASSERT_TRUE(at("/keyring")) << where().toStdString();
  click("keyring-lost");
  click("keyring-sign-in-again");
  ASSERT_TRUE(at("/register")) << where().toStdString();
  // The code page's end for an account already registered, on a device new to it.
  const orlind::testing::ServiceDevice& d = _devices[2];
  const bridge::DeviceCredentials credentials{d.userId, d.deviceId, d.token, true, false};
  std::optional<onboarding::Done> done;
  onboarding::finishRegistration(_scope.read(onboarding::onboardingServicesProvider), d.phone,
                                 credentials, [&](onboarding::Done r) { done = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done.has_value(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(done->has_value());
  EXPECT_TRUE(at("/restore")) << where().toStdString();
}

// A keyring comes back that holds an account set aside here for it: the profile returns to that
// account, and its store opens with the chats it had. The sign-in made meanwhile is set aside in
// its turn, for its own keyring.
TEST_F(KeyringWalkRun, TheFirstKeyringBackOpensItsChats) {
  ASSERT_TRUE(at("/chats")) << where().toStdString();
  EXPECT_EQ(_scope.read(accountProvider).account(),
            (Account{_devices[0].userId, _devices[0].deviceId, _devices[0].phone}));
  const auto found = chats();
  ASSERT_TRUE(found) << "the store this keyring made opens";
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().lastText, std::optional<QString>("from the first keyring"));
  EXPECT_TRUE(shows("chat-list"));
  EXPECT_TRUE(hidden("chat-list-failed"));
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_9_first_keyring_back", {"chat-list"}));
}

TEST_F(KeyringWalkRun, TheSecondKeyringBackOpensItsSignIn) {
  ASSERT_TRUE(at("/chats")) << where().toStdString();
  EXPECT_EQ(_scope.read(accountProvider).account().value_or(Account{}).userId, _devices[2].userId);
  const auto found = chats();
  ASSERT_TRUE(found) << "the store this keyring made opens";
  EXPECT_TRUE(found->empty());
}

// A throw-away keyring (the run script's, outside a terminal) says that the way back is a start
// from a terminal, and offers no "Try again" that cannot help. Past the warning, a sign-in is
// still possible, and is said to go with the keyring.
TEST_F(KeyringWalkRun, AThrowAwayKeyringSaysToStartFromATerminal) {
  ASSERT_TRUE(at("/keyring")) << where().toStdString();
  ASSERT_TRUE(shows("keyring-quit"));
  EXPECT_EQ(textOf("keyring-text"), text("keyringTextThrowAway"));
  EXPECT_TRUE(hidden("keyring-retry"));
  EXPECT_TRUE(
      _harness->saveCheckedPng("keyring_walk_10_throw_away", {"keyring-text", "keyring-quit"}));
  click("keyring-lost");
  ASSERT_TRUE(shows("keyring-sign-in-again"));
  EXPECT_EQ(textOf("keyring-text"), text("keyringLostTextThrowAway"));
  click("keyring-lost-back");
  ASSERT_TRUE(shows("keyring-quit"));
  click("keyring-lost");
  // Drawn before the press, so the button is where the page laid it out.
  EXPECT_TRUE(_harness->saveCheckedPng("keyring_walk_11_throw_away_lost",
                                       {"keyring-text", "keyring-sign-in-again"}));
  click("keyring-sign-in-again");
  ASSERT_TRUE(at("/register")) << where().toStdString();
  ASSERT_NO_FATAL_FAILURE(signIn(_devices[3]));
  const auto fresh = chats();
  ASSERT_TRUE(fresh) << "a fresh sign-in opens";
  EXPECT_TRUE(fresh->empty());
}

// ---- the walks ----

TEST_F(KeyringWalk, AnotherKeyringIsSaidFirstAndTheChatsAreThereWhenTheRightOneIsBack) {
  ASSERT_TRUE(_keyrings.use(keyringA(), "password of a"));
  ASSERT_NO_FATAL_FAILURE(start("SignInSendAndLock"));
  const QStringList made = stores();
  ASSERT_EQ(made.size(), 1);
  ASSERT_TRUE(_keyrings.use(keyringB(), "password of b"));
  ASSERT_NO_FATAL_FAILURE(start("TheLockSaysAnotherKeyring"));
  EXPECT_EQ(stores(), made);
  ASSERT_TRUE(_keyrings.use(keyringA(), "password of a"));
  ASSERT_NO_FATAL_FAILURE(start("UnlockFindsTheChats"));
  EXPECT_EQ(stores(), made);
}

// The lock comes back with the account: a sign-in made without its keyring turned the lock off,
// and the account's return must not leave its chats open without the passcode.
TEST_F(KeyringWalk, ALockedAccountSignedInAgainWithoutItsKeyringComesBackLocked) {
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("SignInSendAndLock"));
  ASSERT_TRUE(_keyrings.use(keyringB(), "b"));
  ASSERT_NO_FATAL_FAILURE(start("TheLockPanelSignsInWithoutTheKeyring"));
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("UnlockFindsTheChats"));
}

TEST_F(KeyringWalk, TheKeyringPageShowsNoSignedInScreenAndTryAgainReadsTheKeychainAgain) {
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("SignInAndSend"));
  ASSERT_TRUE(_keyrings.use(keyringB(), "b"));
  ASSERT_NO_FATAL_FAILURE(start("TheKeyringPageAndItsTryAgain"));
}

TEST_F(KeyringWalk, ASignInWithoutTheKeyringStartsAfreshAndGivesWayWhenTheKeyringIsBack) {
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("SignInAndSend"));
  const QStringList first = stores();
  ASSERT_EQ(first.size(), 1);
  QFile old(_dir.filePath("data/orlind/" + first.front()));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  const QByteArray before = old.readAll();
  old.close();
  ASSERT_TRUE(_keyrings.use(keyringB(), "b"));
  ASSERT_NO_FATAL_FAILURE(start("GoOnWithoutTheKeyring"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), before) << "the old store is left as it was";
  old.close();
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("TheFirstKeyringBackOpensItsChats"));
  EXPECT_EQ(stores().size(), 2);
  // Every keyring opens what it holds, in whatever order they come back.
  ASSERT_TRUE(_keyrings.use(keyringB(), "b"));
  ASSERT_NO_FATAL_FAILURE(start("TheSecondKeyringBackOpensItsSignIn"));
  ASSERT_TRUE(_keyrings.use(keyringC(), "c"));
  ASSERT_NO_FATAL_FAILURE(start("AThrowAwayKeyringSaysToStartFromATerminal", true));
  EXPECT_EQ(stores().size(), 3);
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("TheFirstKeyringBackOpensItsChats"));
}

// A sign-in begun without the account's keyring and left before it was made (under another
// keyring, then under a throw-away one) leaves the account to its keyring: once that keyring
// answers again, a start alone opens the chats as they were.
TEST_F(KeyringWalk, ASignInLeftUnfinishedWithoutTheKeyringGivesWayWhenTheKeyringIsBack) {
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("SignInAndSend"));
  for (const bool throwAway : {false, true}) {
    SCOPED_TRACE(throwAway ? "a throw-away keyring" : "another keyring");
    ASSERT_TRUE(_keyrings.use(throwAway ? keyringC() : keyringB(), throwAway ? "c" : "b"));
    ASSERT_NO_FATAL_FAILURE(start("SignInAgainLeftAtTheNumber", throwAway));
    ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
    ASSERT_NO_FATAL_FAILURE(start("TheFirstKeyringBackOpensItsChats"));
    EXPECT_EQ(stores().size(), 1) << "no store made for a sign-in never made";
  }
  // Left at the pages after its code, the sign-in's own steps do not come back with the account.
  ASSERT_TRUE(_keyrings.use(keyringC(), "c"));
  ASSERT_NO_FATAL_FAILURE(start("SignInAgainLeftAtItsSetUpPages", true));
  ASSERT_TRUE(_keyrings.use(keyringA(), "a"));
  ASSERT_NO_FATAL_FAILURE(start("TheFirstKeyringBackOpensItsChats"));
}

}  // namespace
}  // namespace orlind::app
