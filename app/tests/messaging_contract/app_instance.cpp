/*
 * Drives a whole app window from a test, and runs further apps as child processes of the same test
 * program. An AppInstance can be closed and started again: preferences and keychain items outlive
 * the window and the scope, as they would a relaunch. Its click and type helpers first wait for
 * the control to show and stand still. Parent and child talk in text lines over the child's
 * standard streams, in a fixed order: the child asks for its code, reports its user, then waits
 * for its peer. AppsTest plays the parent's side of that exchange.
 */
#include "app_instance.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "app.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/groups/group_providers.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "design/motion.h"
#include "features/chats/chat_page_controller.h"
#include "features/onboarding/onboarding_services.h"
#include "harness/fake_rtc.h"
#include "harness/parent_pipe.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app::testing {

using orlind::testing::QmlHarness;
using namespace std::chrono_literals;

AppInstance::AppInstance(const QString& serverUrl, bool onboarded) {
  // Data folders are taken from these variables on Linux and Windows, so the app's files land in
  // the temporary folder. They hold for the whole process: the instance made last decides.
  qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path()));
  qputenv("LOCALAPPDATA", QFile::encodeName(_dir.path()));
  _prefs = orlind::testing::openTestPreferences(_dir);
  _prefs->setBool("onboarded", onboarded);
  _prefs->setBool("permissions_intro_pending", !onboarded);
  _prefs->setString("server_url", serverUrl);
}

// The scope uses the preferences, so it is closed before they are let go.
AppInstance::~AppInstance() {
  close();
  _prefs.reset();
  SharedPreferences::resetForTests();
}

void AppInstance::start(const QString& location) {
  _scope = std::make_unique<orlind::testing::DemoScope>();
  usePreferences(*_scope, _prefs);
  // The storage owns the keychain and _keychain only borrows it. The items come from the last run,
  // so an account signed in before close() is still there after the next start().
  _scope->overrideWith<SecureStorage>(secureStorageProvider, [this](ProviderScope&) {
    auto keychain = std::make_unique<MemoryKeychain>();
    keychain->items = _keychainItems;
    _keychain = keychain.get();
    return std::make_unique<SecureStorage>(std::move(keychain));
  });
  // New rows slide in while motion is on; the pictures these apps take are of what the rows
  // hold, so they show the rows at rest (the motion itself has tests of its own).
  _scope->read(motionEnabledProvider).setPlatformReducesMotion(true);
  // The overrides belong here, before the root view is installed and begins to read from the
  // scope.
  if (rtcPlatform) calls::rtc::useRtcPlatform(*_scope, *rtcPlatform);
  if (prepareScope) prepareScope(*_scope);
  _harness = std::make_unique<QmlHarness>();
  installRootView(*_harness->window()->engine(), *_scope);
  _harness->window()->resize(700, 800);
  // The route is set before the view loads, so the app opens on the asked page.
  go(location);
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
}

// The items are copied out while the storage that owns the keychain still lives. The window goes
// before the scope its view reads from. Each step allows for null, so a second close() does
// nothing and keeps the saved items.
void AppInstance::close() {
  if (_keychain) _keychainItems = _keychain->items;
  _keychain = nullptr;
  _harness.reset();
  if (_scope) _scope->disposeAll();
  _scope.reset();
}

MessagingSession& AppInstance::session() { return _scope->read(messagingSessionProvider); }
// An empty Account when nobody is signed in.
Account AppInstance::account() { return _scope->read(accountProvider).account().value_or(Account{}); }
void AppInstance::go(const QString& location) { _scope->read(routerProvider).go(location); }
// The match is exact: "/chats" is not reached while the app is at "/chats/someone".
bool AppInstance::at(const QString& location) {
  return QmlHarness::waitFor([&] { return _scope->read(routerProvider).location() == location; }, 60s);
}
QString AppInstance::where() { return _scope->read(routerProvider).location(); }

// An item without width is not laid out yet and counts as hidden. A missing item does too, so
// gone() also holds for a name that was never there.
bool AppInstance::visible(const QString& name) {
  QQuickItem* i = _harness->find(name);
  return i && i->isVisible() && i->width() > 0;
}
bool AppInstance::shows(const QString& name) { return QmlHarness::waitFor([&] { return visible(name); }, 60s); }
bool AppInstance::gone(const QString& name) { return QmlHarness::waitFor([&] { return !visible(name); }, 60s); }

void AppInstance::click(const QString& name) {
  ASSERT_TRUE(shows(name)) << name.toStdString();
  // Pages slide in: the press waits until the control stands still.
  ASSERT_TRUE(settles(name)) << name.toStdString();
  _harness->click(_harness->find(name));
}

// The row must already exist in the list, since it is looked up before the list is scrolled.
void AppInstance::clickInList(const QString& list, const QString& name) {
  ASSERT_TRUE(shows(list));
  ASSERT_TRUE(shows(name)) << name.toStdString();
  QQuickItem* l = _harness->find(list);
  QQuickItem* row = _harness->find(name);
  // Measured against the content, not the viewport, so the current scroll position does not
  // matter.
  const qreal y =
      row->mapToItem(l->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
  // Never below zero: std::clamp needs its upper bound to be no smaller than its lower one, also
  // when the content is shorter than the list.
  const qreal most = std::max(0.0, l->property("contentHeight").toReal() - l->height());
  // Puts the row a third of the way down. In a list 600 high with content of 2000, a row at 900
  // scrolls to 700, one at 100 stays at 0 and one at 1900 stops at 1400.
  l->setProperty("contentY", std::clamp(y - l->height() / 3, 0.0, most));
  click(name);
}

// Still means the same scene position on five checks in a row after the first sighting. A move or
// a missing item sets the count back to zero.
bool AppInstance::settles(const QString& name) {
  QPointF last(-1, -1);
  int still = 0;
  return QmlHarness::waitFor([&] {
    QQuickItem* target = _harness->find(name);
    const QPointF now = target ? target->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
    still = target && now == last ? still + 1 : 0;
    last = now;
    return still >= 5;
  });
}

void AppInstance::type(const QString& field, const QString& text) {
  click(field);
  // Selects what the field holds, so the typed text replaces it.
  _harness->pressKey(Qt::Key_A, Qt::ControlModifier);
  _harness->typeText(text);
}

// A fatal failure inside click() or type() ends only that helper, so the route check after each
// step is what stops the walk. code() is called late, once the number is submitted and the code
// page is up, because a callback may have to ask the service for it.
void AppInstance::registerThroughWelcome(const QString& phone, const std::function<QString()>& code) {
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
  // Nothing is clicked on the restore page: clearing the flag is what lets the app go on to the
  // profile.
  scope().read(onboarding::onboardingServicesProvider).restorePending.set(false);
  // No restore brought a profile back, so the profile is asked for; it may wait.
  ASSERT_TRUE(at("/profile-setup")) << where().toStdString();
  click("profile-skip");
  ASSERT_TRUE(at("/permissions")) << where().toStdString();
  click("permissions-allow");
  ASSERT_TRUE(at("/chats")) << where().toStdString();
  ASSERT_FALSE(session().isDemo()) << "a signed-in account is served by the core";
  // Waits for the link, so that callers can send at once.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return port(serviceLinkPortProvider)->connected(); }, 60s));
}

// Null when the composer does not show or the page has no controller among its direct children.
// The page keeps ownership, so the pointer is good only while that chat is open.
ChatPageController* AppInstance::openChat(const QString& peer) {
  go("/chats/" + peer);
  if (!shows("composer")) return nullptr;
  QQuickItem* page = _harness->find("chat-page");
  if (!page) return nullptr;
  for (QObject* c : page->children()) {
    if (auto* pc = qobject_cast<ChatPageController*>(c)) return pc;
  }
  return nullptr;
}

// The "@@ " mark tells these lines from the test report on the same stream, and std::endl flushes
// so the parent is not kept waiting.
void tellParent(const QString& line) { std::cout << "@@ " << line.toStdString() << std::endl; }

std::optional<QString> fromParent() { return orlind::testing::lineFromParent(); }

// Closing its input lets a child that waits for a line come to an end by itself; it is killed only
// after a minute.
ChildApp::~ChildApp() {
  if (_process.state() != QProcess::NotRunning) {
    _process.closeWriteChannel();
    if (!_process.waitForFinished(60000)) _process.kill();
  }
}

// Runs this same program with a filter for the child's tests. The variable marks the process as a
// child, and SetUp() skips on it, so a child does not start children of its own. Only the error
// stream is forwarded, as next() reads the other.
void ChildApp::start(const char* variable, const QString& serviceHttp, const QString& filter) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(variable, "1");
  env.insert("ORLIND_E2E_SERVICE_HTTP", serviceHttp);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  _process.setProcessEnvironment(env);
  _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
  ASSERT_TRUE(_process.waitForStarted(30000));
}

// The bound is for each line, not for the whole call: every report line starts it anew.
std::optional<QString> ChildApp::next(std::chrono::seconds bound) {
  while (true) {
    bool ok = QmlHarness::waitFor(
        [&] { return _process.canReadLine() || _process.state() == QProcess::NotRunning; }, bound);
    // Lines left by a child that has ended are still handed out; nothing is returned once no full
    // line remains.
    if (!ok || !_process.canReadLine()) return std::nullopt;
    const QString line = QString::fromUtf8(_process.readLine()).trimmed();
    if (line.startsWith("@@ ")) return line.mid(3);
    // The child's own report goes on to this program's log, so its failures can be read.
    std::cerr << "child: " << line.toStdString() << std::endl;
  }
}

void ChildApp::send(const QString& line) { _process.write((line + "\n").toUtf8()); }

QString codeOf(orlind::testing::ServiceProcess& service, const QString& phone) {
  // "code 123456" gives "123456"; another answer, or none, gives an empty string.
  const auto line = service.ask("code " + phone);
  return line && line->startsWith("code ") ? line->mid(5) : QString();
}

// The child's side of childRegisters() and registerAndIntroduce(). The order is fixed: "code?
// phone" out, the code in, "user id device" out, "peer id" in. A changed line here must change
// there too.
QString registerAsPeerApp(AppInstance& app, const QString& phone) {
  app.registerThroughWelcome(phone, [&] {
    tellParent("code? " + phone);
    return fromParent().value_or(QString());
  });
  if (::testing::Test::HasFatalFailure()) return {};
  const Account me = app.account();
  tellParent(QStringLiteral("user %1 %2").arg(me.userId).arg(me.deviceId));
  const auto peer = fromParent();
  EXPECT_TRUE(peer && peer->startsWith("peer ")) << peer.value_or("no answer").toStdString();
  return peer && peer->startsWith("peer ") ? peer->mid(5) : QString();
}

void ChatApp::start(const QString& location) {
  AppInstance::start(location);
  // A fatal failure in the base start() only returns from it, so it is checked before the session
  // is used.
  if (::testing::Test::HasFatalFailure()) return;
  listen();
  // Signing in replaces the demo with the core-backed repository.
  QObject::connect(&session(), &MessagingSession::changed, harness().window(),
                   [this] { listen(); });
}

void ChatApp::listen() {
  // The window is the context object, so these connections end with it in close().
  QObject::connect(&session().events(), &MessagingEvents::event, harness().window(),
                   [this](const MessagingEvent& e) {
                     if (e.kind == MessagingEvent::Kind::MessageAdded && e.message)
                       added.push_back(*e.message);
                   });
}

// The count must match exactly. The answer is cached, so one with two members when three are
// wanted is discarded to be fetched anew, while one still loading is left to finish.
bool ChatApp::knowsGroup(const QString& chatId, int members) {
  auto& groups = scope().read(groupInfoProvider);
  return QmlHarness::waitFor(
      [&] {
        const auto& s = groups.state(chatId);
        if (s.hasValue() && int(s.value->members.size()) == members) return true;
        // Not here yet: asked again once this answer is in.
        if (s.state == AsyncValue<GroupInfo>::State::Error || s.hasValue()) groups.discard(chatId);
        return false;
      },
      120s);
}

void ChatApp::openChat(const QString& peer) {
  go("/chats/" + peer);
  ASSERT_TRUE(shows("composer"));
}

void ChatApp::send(const QString& text) {
  type("composer", text);
  // The button is only waited for; the Return key does the sending.
  ASSERT_TRUE(shows("send"));
  harness().pressKey(Qt::Key_Return);
}

QString ChatApp::lookUp(const QString& phone) {
  std::optional<MessagingResult<std::vector<ContactMatch>>> answer;
  port(peoplePortProvider)->lookupContacts(
      {phone}, [&](MessagingResult<std::vector<ContactMatch>> r) { answer = std::move(r); });
  if (!QmlHarness::waitFor([&] { return answer.has_value(); }, 60s)) return {};
  EXPECT_TRUE(answer->has_value()) << answer->error().message.toStdString();
  // Anything but exactly one match for this very number gives an empty id.
  if (!answer->has_value() || (*answer)->size() != 1 || (**answer)[0].phone != phone) return {};
  return (**answer)[0].userId;
}

// Looks through the messages collected so far and those still arriving. When several have the same
// text, the last one wins; a timeout gives an empty id.
QString ChatApp::idOf(const QString& text, bool outgoing) {
  QString id;
  QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : added)
          if (m.text == text && m.outgoing == outgoing) id = m.id;
        return !id.isEmpty();
      },
      60s);
  return id;
}

#ifdef ORLIND_E2E_SERVICE
AppsTest::AppsTest(std::vector<Child> children, const QStringList& phones)
    : _service(QStringLiteral(ORLIND_E2E_SERVICE), phones), _specs(std::move(children)) {
  // Made here but started in SetUp(). _children[i] belongs to _specs[i] throughout.
  for (std::size_t i = 0; i < _specs.size(); ++i) _children.push_back(std::make_unique<ChildApp>());
}

void AppsTest::SetUp() {
  for (const Child& c : _specs)
    if (!qEnvironmentVariableIsEmpty(c.variable)) GTEST_SKIP() << "a child runs only its own side";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ASSERT_TRUE(_service.ready());
  for (std::size_t i = 0; i < _specs.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(
        _children[i]->start(_specs[i].variable, _service.value("http"), _specs[i].tests));
}

bool AppsTest::keys(const QString& userId, const QString& deviceId) {
  const auto answer = _service.ask("keys " + userId + " " + deviceId);
  return answer && answer->startsWith("keys ");
}

// ASSERT needs a function returning void, so each check here is an EXPECT followed by its own
// return. "user u1 2" becomes the peer with id "u1" and device "2".
std::optional<AppsTest::Peer> AppsTest::childRegisters(ChildApp& child, const QString& childPhone) {
  const auto ask = child.next();
  EXPECT_EQ(ask, "code? " + childPhone);
  if (ask != "code? " + childPhone) return std::nullopt;
  child.send("code " + codeOf(childPhone));
  const auto user = child.next();
  const QStringList words = user ? user->split(' ') : QStringList();
  EXPECT_TRUE(words.size() == 3 && words[0] == "user") << user.value_or("no answer").toStdString();
  if (words.size() != 3 || words[0] != "user") return std::nullopt;
  return Peer{words[1], words[2]};
}

void AppsTest::registerAndIntroduce(AppInstance& app, const QString& phone,
                                    const std::vector<Peer>& peers) {
  ASSERT_NO_FATAL_FAILURE(app.registerThroughWelcome(phone, [&] { return codeOf(phone); }));
  const Account me = app.account();
  ASSERT_TRUE(keys(me.userId, QString::number(me.deviceId)));
  // All keys are checked before a child learns its peer, because the "peer" line is what lets the
  // child go on.
  for (const Peer& p : peers) ASSERT_TRUE(keys(p.userId, p.deviceId));
  // Stops at the shorter list: with one peer and two children, only the first child gets the line.
  for (std::size_t i = 0; i < peers.size() && i < _children.size(); ++i)
    _children[i]->send("peer " + me.userId);
}

// Closing the input means nothing more can be sent to this child. Its exit code is zero only when
// its tests passed.
void AppsTest::expectChildPassed(ChildApp& child, const char* what) {
  child.process().closeWriteChannel();
  ASSERT_TRUE(child.process().waitForFinished(60000));
  EXPECT_EQ(child.process().exitCode(), 0) << what;
}
#endif

}  // namespace orlind::app::testing
