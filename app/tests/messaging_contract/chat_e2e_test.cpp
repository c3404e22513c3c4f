// The app end to end on the real core and the test service: two app instances
// register through the welcome screens, write to each other in the conversation,
// see the delivery and read ticks, and after both restart the history is there.
// The app's scope (preferences, app profile, account) is one per process, so the
// second instance is this program run again as a child, driven by lines on its
// standard input and output.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <iostream>
#include <string>

#include "app.h"
#include "core/app_scope.h"
#include "core/router.h"
#include "core/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account_state.h"
#include "data/messaging/messaging_providers.h"
#include "features/onboarding/onboarding_services.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_PEER_APP";
const QString kMine = QStringLiteral("+15550007301");
const QString kTheirs = QStringLiteral("+15550007302");

// One app instance: its window over a scope of its own, the preferences of a test
// folder, and a keychain whose items outlive a restart, as on a computer.
class AppInstance {
 public:
  explicit AppInstance(const QString& serverUrl) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(_dir.path()));
    _prefs = orlind::testing::openTestPreferences(_dir);
    _prefs->setBool("onboarded", false);
    _prefs->setBool("permissions_intro_pending", true);
    _prefs->setString("server_url", serverUrl);
    AppScope::instance().setSharedPreferences(_prefs);
  }
  ~AppInstance() {
    close();
    _prefs.reset();
    SharedPreferences::resetForTests();
  }

  void start(const QString& location) {
    _scope = std::make_unique<ProviderScope>();
    _scope->overrideWith<SecureStorage>(secureStorageProvider, [this](ProviderScope&) {
      auto keychain = std::make_unique<MemoryKeychain>();
      keychain->items = _keychainItems;
      _keychain = keychain.get();
      return std::make_unique<SecureStorage>(std::move(keychain));
    });
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), *_scope);
    _harness->window()->resize(700, 800);
    _scope->read(routerProvider).go(location);
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    listen();
    // Signing in replaces the demo with the core-backed repository.
    QObject::connect(&_scope->read(messagingRepositoryProvider), &MessagingRepositoryHolder::repositoryChanged,
                     _harness->window(), [this] { listen(); });
  }
  void listen() {
    QObject::connect(&repo(), &MessagingRepository::event, _harness->window(),
                     [this](const MessagingEvent& e) {
                       if (e.kind == MessagingEvent::Kind::MessageAdded && e.message) added.push_back(*e.message);
                     });
  }
  void close() {
    if (_keychain) _keychainItems = _keychain->items;
    _keychain = nullptr;
    _harness.reset();
    if (_scope) _scope->disposeAll();
    _scope.reset();
  }

  MessagingRepository& repo() { return _scope->read(messagingRepositoryProvider).repository(); }
  Account account() { return _scope->read(accountProvider).account().value_or(Account{}); }
  QmlHarness& harness() { return *_harness; }

  bool shows(const QString& name) {
    return QmlHarness::waitFor(
        [&] {
          QQuickItem* i = _harness->find(name);
          return i && i->isVisible() && i->width() > 0;
        },
        60s);
  }
  void click(const QString& name) {
    ASSERT_TRUE(shows(name)) << name.toStdString();
    QQuickItem* target = _harness->find(name);
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QPointF at = target->mapToScene(QPointF(0, 0));
      still = at == last ? still + 1 : 0;
      last = at;
      return still >= 5;
    }));
    _harness->click(target);
  }
  void type(const QString& field, const QString& text) {
    click(field);
    _harness->pressKey(Qt::Key_A, Qt::ControlModifier);
    _harness->typeText(text);
  }
  bool at(const QString& location) {
    return QmlHarness::waitFor([&] { return _scope->read(routerProvider).location() == location; }, 60s);
  }
  QString where() { return _scope->read(routerProvider).location(); }

  // Welcome, number, the code the service sent, past the restore and the permissions.
  void registerThroughWelcome(const QString& phone, const std::function<QString()>& code) {
    ASSERT_TRUE(at("/welcome"));
    click("welcome-continue");
    ASSERT_TRUE(at("/register"));
    click("start-register");
    ASSERT_TRUE(at("/register/phone"));
    type("phone-field", phone);
    click("phone-submit");
    ASSERT_TRUE(at("/register/code")) << where().toStdString();
    ASSERT_TRUE(shows("code-resend-in"));
    type("code-field", code());
    ASSERT_TRUE(at("/restore")) << where().toStdString();
    _scope->read(onboarding::onboardingServicesProvider).restorePending.set(false);
    ASSERT_TRUE(at("/permissions")) << where().toStdString();
    click("permissions-allow");
    ASSERT_TRUE(at("/chats")) << where().toStdString();
    ASSERT_FALSE(repo().isDemo()) << "a signed-in account is served by the core";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return repo().connected(); }, 60s));
  }
  void openChat(const QString& peer) {
    _scope->read(routerProvider).go("/chats/" + peer);
    ASSERT_TRUE(shows("composer"));
  }
  void send(const QString& text) {
    type("composer", text);
    ASSERT_TRUE(shows("send"));
    _harness->pressKey(Qt::Key_Return);
  }
  // The account registered under `phone`, as the repository's lookup answers it; empty
  // when the lookup failed or found nobody.
  QString lookUp(const QString& phone) {
    std::optional<MessagingResult<std::vector<ContactMatch>>> answer;
    repo().lookupContacts({phone}, [&](MessagingResult<std::vector<ContactMatch>> r) { answer = std::move(r); });
    if (!QmlHarness::waitFor([&] { return answer.has_value(); }, 60s)) return {};
    EXPECT_TRUE(answer->has_value()) << answer->error().message.toStdString();
    if (!answer->has_value() || (*answer)->size() != 1 || (**answer)[0].phone != phone) return {};
    return (**answer)[0].userId;
  }
  // The id of the message with `text` this instance stored, once it is there.
  QString idOf(const QString& text, bool outgoing) {
    QString id;
    QmlHarness::waitFor([&] {
      for (const ChatMessage& m : added)
        if (m.text == text && m.outgoing == outgoing) id = m.id;
      return !id.isEmpty();
    }, 60s);
    return id;
  }

  std::vector<ChatMessage> added;

 private:
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::unique_ptr<ProviderScope> _scope;
  std::unique_ptr<QmlHarness> _harness;
  QMap<QString, QString> _keychainItems;
  MemoryKeychain* _keychain = nullptr;
};

// The child's side of the line protocol: lines to the parent start with "@@ ".
void tellParent(const QString& line) { std::cout << "@@ " << line.toStdString() << std::endl; }
std::optional<QString> fromParent() {
  bool ready = false;
  QmlHarness::waitFor([&] {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ready = ::poll(&p, 1, 0) > 0;
    return ready;
  }, 120s);
  std::string line;
  if (!ready || !std::getline(std::cin, line)) return std::nullopt;
  return QString::fromStdString(line).trimmed();
}

// The second instance, run by the parent test below.
TEST(ChatEndToEndPeerApp, AnswersAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by ChatEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  AppInstance app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(app.registerThroughWelcome(kTheirs, [] {
    tellParent("code? " + kTheirs);
    return fromParent().value_or(QString());
  }));
  const Account me = app.account();
  tellParent(QStringLiteral("user %1 %2").arg(me.userId).arg(me.deviceId));
  const auto peer = fromParent();
  ASSERT_TRUE(peer && peer->startsWith("peer "));
  const QString other = peer->mid(5);
  ASSERT_NO_FATAL_FAILURE(app.openChat(other));
  // The open conversation reads what arrives; then the answer goes back.
  const QString theirs = app.idOf("Hello from the first app", false);
  ASSERT_FALSE(theirs.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  ASSERT_NO_FATAL_FAILURE(app.send("Hello from the second app"));
  const QString mine = app.idOf("Hello from the second app", true);
  ASSERT_FALSE(mine.isEmpty());
  ASSERT_TRUE(app.shows("status-delivered-" + mine) || app.shows("status-read-" + mine));
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_second_app", {"bubble-" + theirs, "bubble-" + mine}));
  tellParent("sent");

  ASSERT_EQ(fromParent(), QString("restart"));
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  ASSERT_TRUE(app.shows("bubble-" + mine));
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_second_app_after_restart", {"bubble-" + theirs, "bubble-" + mine}));
  tellParent("history ok");
}

class ChatEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "the child runs only its own side";
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    ASSERT_TRUE(_service.ready());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");
    env.insert("ORLIND_E2E_SERVICE_HTTP", _service.value("http"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    _child.setProcessEnvironment(env);
    _child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ChatEndToEndPeerApp.*"});
    ASSERT_TRUE(_child.waitForStarted(30000));
  }
  void TearDown() override {
    if (_child.state() != QProcess::NotRunning) {
      _child.closeWriteChannel();
      if (!_child.waitForFinished(60000)) _child.kill();
    }
  }
  // The child's next protocol line; its other output (the test's own report) is skipped.
  std::optional<QString> fromChild() {
    while (true) {
      bool ok = QmlHarness::waitFor([&] { return _child.canReadLine() || _child.state() == QProcess::NotRunning; }, 120s);
      if (!ok || !_child.canReadLine()) return std::nullopt;
      const QString line = QString::fromUtf8(_child.readLine()).trimmed();
      if (line.startsWith("@@ ")) return line.mid(3);
    }
  }
  void toChild(const QString& line) { _child.write((line + "\n").toUtf8()); }
  QString codeOf(const QString& phone) {
    const auto line = _service.ask("code " + phone);
    return line && line->startsWith("code ") ? line->mid(5) : QString();
  }
  bool keys(const QString& userId, const QString& deviceId) {
    const auto answer = _service.ask("keys " + userId + " " + deviceId);
    return answer && answer->startsWith("keys ");
  }

  orlind::testing::ServiceProcess _service{QStringLiteral(ORLIND_E2E_SERVICE), {kMine, kTheirs}};
  QProcess _child;
};

TEST_F(ChatEndToEnd, TwoAppsWriteBothWaysSeeTheTicksAndKeepTheHistoryAfterARestart) {
  // The second app registers first; its code comes from the service through this side.
  const auto ask = fromChild();
  ASSERT_EQ(ask, "code? " + kTheirs);
  toChild("code " + codeOf(kTheirs));
  const auto user = fromChild();
  ASSERT_TRUE(user && user->startsWith("user ")) << user.value_or("no answer").toStdString();
  const QStringList words = user->split(' ');
  ASSERT_EQ(words.size(), 3);
  const QString other = words[1];

  AppInstance app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(app.registerThroughWelcome(kMine, [&] { return codeOf(kMine); }));
  const Account me = app.account();
  ASSERT_TRUE(keys(me.userId, QString::number(me.deviceId)));
  ASSERT_TRUE(keys(other, words[2]));
  toChild("peer " + me.userId);

  // The chat is started by number: the account the service finds for it is the second app's.
  const QString found = app.lookUp(kTheirs);
  ASSERT_EQ(found, other);
  ASSERT_NO_FATAL_FAILURE(app.openChat(found));
  ASSERT_NO_FATAL_FAILURE(app.send("Hello from the first app"));
  const QString mine = app.idOf("Hello from the first app", true);
  ASSERT_FALSE(mine.isEmpty());
  ASSERT_EQ(fromChild(), QString("sent"));
  const QString theirs = app.idOf("Hello from the second app", false);
  ASSERT_FALSE(theirs.isEmpty());
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  EXPECT_TRUE(app.shows("status-read-" + mine)) << "the second app read it";
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_first_app", {"bubble-" + mine, "bubble-" + theirs}));

  // Both restart: the same preferences, keychain and data folder each.
  toChild("restart");
  app.close();
  ASSERT_NO_FATAL_FAILURE(app.start("/chats/" + other));
  ASSERT_TRUE(app.shows("bubble-" + mine));
  ASSERT_TRUE(app.shows("bubble-" + theirs));
  EXPECT_TRUE(app.harness().saveCheckedPng("chat_e2e_first_app_after_restart", {"bubble-" + mine, "bubble-" + theirs}));
  ASSERT_EQ(fromChild(), QString("history ok"));
  _child.closeWriteChannel();
  ASSERT_TRUE(_child.waitForFinished(60000));
  EXPECT_EQ(_child.exitCode(), 0) << "the second app's own checks";
}
#endif

}  // namespace
}  // namespace orlind::app
