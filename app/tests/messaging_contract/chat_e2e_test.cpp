// The app end to end on the real core and the test service: a person registers
// through the welcome screens, writes to a peer in the conversation, sees the
// delivery ticks and the peer's answer, and after a restart of the app the
// history is still there. The peer is a second device of the service, driven
// through its own core-backed repository: the app's scope (preferences, app
// profile, account) is one per process, so a second app instance cannot share it.

#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include "app.h"
#include "core/app_scope.h"
#include "core/router.h"
#include "core/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "data/account_state.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/messenger_opening.h"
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

class ChatEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(_dir.path()));
    ASSERT_TRUE(_service.ready());
    for (const QStringList& w : _service.startLines())
      if (w[0] == QLatin1String("device") && w.size() > 4 && w[1] == "+15550007302") {
        _peer = Account{w[2], w[3].toLongLong(), w[1]};
        _peerToken = w[4];
      }
    ASSERT_FALSE(_peer.userId.isEmpty());
    _prefs = orlind::testing::openTestPreferences(_dir);
    _prefs->setBool("onboarded", false);
    _prefs->setBool("permissions_intro_pending", true);
    _prefs->setString("server_url", _service.value("http"));
    AppScope::instance().setSharedPreferences(_prefs);
  }
  void TearDown() override {
    closeApp();
    if (_peerRepo) _peerRepo->dispose();
    _peerRepo.reset();
    _prefs.reset();
    SharedPreferences::resetForTests();
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("LOCALAPPDATA");
  }

  // The app's window over a fresh scope; the keychain's items outlive it, as on a computer.
  void startApp(const QString& location) {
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
  }
  void closeApp() {
    if (_keychain) _keychainItems = _keychain->items;
    _keychain = nullptr;
    _harness.reset();
    if (_scope) _scope->disposeAll();
    _scope.reset();
  }
  MessagingRepository& appRepo() { return _scope->read(messagingRepositoryProvider).repository(); }

  QQuickItem* item(const QString& name) { return _harness->find(name); }
  bool shows(const QString& name, std::chrono::milliseconds bound = 60s) {
    return QmlHarness::waitFor(
        [&] {
          QQuickItem* i = item(name);
          return i && i->isVisible() && i->width() > 0;
        },
        bound);
  }
  void click(const QString& name) {
    ASSERT_TRUE(shows(name)) << name.toStdString();
    QQuickItem* target = item(name);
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

  void registerThroughWelcome() {
    ASSERT_TRUE(at("/welcome"));
    click("welcome-continue");
    ASSERT_TRUE(at("/register"));
    click("start-register");
    ASSERT_TRUE(at("/register/phone"));
    type("phone-field", "+1 555 000 7301");
    click("phone-submit");
    ASSERT_TRUE(at("/register/code")) << where().toStdString();
    ASSERT_TRUE(shows("code-resend-in"));
    const auto line = _service.ask("code +15550007301");
    ASSERT_TRUE(line && line->startsWith("code "));
    type("code-field", line->mid(5));
    ASSERT_TRUE(at("/restore")) << where().toStdString();
    _scope->read(onboarding::onboardingServicesProvider).restorePending.set(false);
    ASSERT_TRUE(at("/permissions")) << where().toStdString();
    click("permissions-allow");
    ASSERT_TRUE(at("/chats")) << where().toStdString();
  }

  void openPeer() {
    static_cast<MemoryKeychain&>(_peerStorage.keychain()).items["device_token"] = _peerToken;
    OpeningInputs in = appOpeningInputs(_peer, _service.value("ws"), _prefs, _peerTokens, _peerStorage,
                                        systemSimulationClock());
    in.supportFolder = _peerDir.path();
    _peerRepo = std::make_unique<CoreMessagingRepository>(openMessengerFor(in), systemSimulationClock());
    QObject::connect(_peerRepo.get(), &MessagingRepository::event, &_context,
                     [this](const MessagingEvent& e) { _peerEvents.push_back(e); });
  }
  std::optional<ChatMessage> peerGot(const QString& text) {
    for (const MessagingEvent& e : _peerEvents)
      if (e.kind == MessagingEvent::Kind::MessageAdded && e.message && !e.message->outgoing &&
          e.message->text == text)
        return e.message;
    return std::nullopt;
  }

  orlind::testing::ServiceProcess _service{QStringLiteral(ORLIND_E2E_SERVICE),
                                           {QStringLiteral("+15550007301"), QStringLiteral("+15550007302")}};
  QTemporaryDir _dir, _peerDir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::unique_ptr<ProviderScope> _scope;
  std::unique_ptr<QmlHarness> _harness;
  QMap<QString, QString> _keychainItems;
  MemoryKeychain* _keychain = nullptr;
  Account _peer;
  QString _peerToken;
  SecureStorage _peerStorage{std::make_unique<MemoryKeychain>()};
  SecureTokenStore _peerTokens{_peerStorage.keychain(), ""};
  std::unique_ptr<CoreMessagingRepository> _peerRepo;
  std::vector<MessagingEvent> _peerEvents;
  QObject _context;
};

TEST_F(ChatEndToEnd, TextGoesBothWaysWithTicksAndTheHistorySurvivesARestart) {
  startApp("/chats");
  ASSERT_NO_FATAL_FAILURE(registerThroughWelcome());
  const Account me = *_scope->read(accountProvider).account();
  ASSERT_FALSE(appRepo().isDemo()) << "a signed-in account is served by the core";
  openPeer();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return appRepo().connected() && _peerRepo->connected(); }, 60s));
  for (const Account& a : {me, _peer}) {
    const auto keys = _service.ask(QStringLiteral("keys %1 %2").arg(a.userId).arg(a.deviceId));
    ASSERT_TRUE(keys && keys->startsWith("keys ")) << keys.value_or("no answer").toStdString();
  }

  std::vector<MessagingEvent> appEvents;
  QObject::connect(&appRepo(), &MessagingRepository::event, &_context,
                   [&](const MessagingEvent& e) { appEvents.push_back(e); });
  _scope->read(routerProvider).go("/chats/" + _peer.userId);
  ASSERT_TRUE(shows("composer"));
  type("composer", "Hello from the app");
  ASSERT_TRUE(shows("send"));
  _harness->pressKey(Qt::Key_Return);

  std::optional<ChatMessage> received;
  ASSERT_TRUE(QmlHarness::waitFor([&] { return (received = peerGot("Hello from the app")).has_value(); }, 60s));
  EXPECT_EQ(received->chatId, me.userId);
  QString mine;
  for (const MessagingEvent& e : appEvents)
    if (e.kind == MessagingEvent::Kind::MessageAdded && e.message && e.message->outgoing) mine = e.message->id;
  ASSERT_FALSE(mine.isEmpty());
  EXPECT_TRUE(shows("status-delivered-" + mine)) << "the peer's device took it";

  _peerRepo->markRead(me.userId, {});
  _peerRepo->sendText(me.userId, "Hello back", std::nullopt, {});
  QString theirs;
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    for (const MessagingEvent& e : appEvents)
      if (e.kind == MessagingEvent::Kind::MessageAdded && e.message && !e.message->outgoing &&
          e.message->text == "Hello back")
        theirs = e.message->id;
    return !theirs.isEmpty();
  }, 60s));
  ASSERT_TRUE(shows("bubble-" + theirs));
  EXPECT_TRUE(shows("status-read-" + mine)) << "the peer read it";
  EXPECT_TRUE(_harness->saveCheckedPng("chat_e2e_conversation", {"bubble-" + mine, "bubble-" + theirs}));

  // A restart: the same preferences, keychain and data folder.
  closeApp();
  startApp("/chats/" + _peer.userId);
  ASSERT_TRUE(shows("bubble-" + mine));
  ASSERT_TRUE(shows("bubble-" + theirs));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_e2e_after_restart", {"bubble-" + mine, "bubble-" + theirs}));
}
#endif

}  // namespace
}  // namespace orlind::app
