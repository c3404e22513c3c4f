#pragma once

// App instances end to end. The app's scope (preferences, app profile, account) is
// one per process, so every further instance is the test program run again as a child,
// driven by lines on its standard input and output; lines meant for the other side
// start with "@@ ".

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "harness/demo_scope.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "data/messaging/session_ports.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"

namespace orlind::app::calls::rtc {
class RtcPlatform;
}

namespace orlind::app {
class ChatPageController;
class SharedPreferences;
}

namespace orlind::app::testing {

// One app instance: its window over a scope of its own, the preferences of a test
// folder, and a keychain whose items outlive a restart, as on a computer.
class AppInstance {
 public:
  AppInstance(const QString& serverUrl, bool onboarded);
  ~AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  // A new scope and window, opened at `location`; after close() this is a restart.
  void start(const QString& location);
  // Runs on each new scope before anything reads it (overrides of holders).
  std::function<void(ProviderScope&)> prepareScope;
  // The WebRTC each new scope's calls run on; none for the desktop's media.
  calls::rtc::RtcPlatform* rtcPlatform = nullptr;
  void close();

  ProviderScope& scope() { return *_scope; }
  orlind::testing::QmlHarness& harness() { return *_harness; }
  // The session in use, and its ports as the app's scope hands them out.
  MessagingSession& session();
  template <class Port>
  SessionPort<Port>& port(const Provider<SessionPort<Port>>& p) {
    return scope().read(p);
  }
  Account account();
  void go(const QString& location);
  bool at(const QString& location);
  QString where();
  bool visible(const QString& name);
  bool shows(const QString& name);
  bool gone(const QString& name);
  // Whether `name` stands still on the screen (pages and sheets slide in) within a bound.
  bool settles(const QString& name);
  void click(const QString& name);
  // Rows below the fold of a list: scrolls `list` until `name` stands inside it, then clicks it.
  void clickInList(const QString& list, const QString& name);
  void type(const QString& field, const QString& text);

  // A new account through the welcome, phone, code, restore and permissions pages, ending
  // on the chat list served by the core and connected; `code` reads the code once it is sent.
  void registerThroughWelcome(const QString& phone, const std::function<QString()>& code);
  // The page controller of the chat with `peer` once its composer shows; null otherwise.
  ChatPageController* openChat(const QString& peer);

 private:
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::unique_ptr<orlind::testing::DemoScope> _scope;
  std::unique_ptr<orlind::testing::QmlHarness> _harness;
  QMap<QString, QString> _keychainItems;
  MemoryKeychain* _keychain = nullptr;
};

// The child's side of the line protocol: the parent's next line, waited for until it comes
// or the parent closes the pipe (nothing then).
void tellParent(const QString& line);
std::optional<QString> fromParent();

// The parent's side: this program run again as the second app, with `variable` set and
// the service's address in ORLIND_E2E_SERVICE_HTTP, running the tests of `filter`.
class ChildApp {
 public:
  ~ChildApp();
  void start(const char* variable, const QString& serviceHttp, const QString& filter);
  // The child's next protocol line, waited for up to `bound`; its other output (the test's
  // own report) goes to this program's standard error.
  std::optional<QString> next(std::chrono::seconds bound = std::chrono::seconds(120));
  void send(const QString& line);
  QProcess& process() { return _process; }

 private:
  QProcess _process;
};

// The registration code the service sent to `phone`, or empty.
QString codeOf(orlind::testing::ServiceProcess& service, const QString& phone);

// The second app's half of the usual opening: it registers `app` under `phone` with the
// code the parent passes on, tells the parent its account and waits for the parent's
// user id, which it answers (empty when the parent sent none).
QString registerAsPeerApp(AppInstance& app, const QString& phone);

// An app instance that records the messages its repository adds, with the steps of a
// conversation on its screens.
class ChatApp : public AppInstance {
 public:
  explicit ChatApp(const QString& serverUrl) : AppInstance(serverUrl, false) {}

  void start(const QString& location);
  void openChat(const QString& peer);
  // Types `text` into the conversation's composer and sends it with the Return key.
  void send(const QString& text);
  // The account registered under `phone`, as the repository's lookup answers it; empty
  // when the lookup failed or found nobody.
  QString lookUp(const QString& phone);
  // The id of the message with `text` this instance stored, once it is there.
  QString idOf(const QString& text, bool outgoing);
  // Whether the group's information has come in with `members` members (asked again while
  // it has fewer), within two minutes.
  bool knowsGroup(const QString& chatId, int members);

  std::vector<ChatMessage> added;

 private:
  void listen();
};

#ifdef ORLIND_E2E_SERVICE
// The parent's side of a test of several apps: the test service with `phones`, and this
// program run again once per child, with the child's variable set, running the child's
// tests. A process that is itself one of the children skips the parent's tests.
class AppsTest : public ::testing::Test {
 protected:
  struct Child {
    const char* variable;
    QString tests;
  };
  AppsTest(std::vector<Child> children, const QStringList& phones);
  void SetUp() override;

  QString codeOf(const QString& phone) { return testing::codeOf(_service, phone); }
  // Whether the service holds the keys of this device of `userId`.
  bool keys(const QString& userId, const QString& deviceId);

  struct Peer {
    QString userId;
    QString deviceId;
  };
  // The parent's half of the opening with a child running registerAsPeerApp: the child's
  // code for `childPhone`, then its account.
  std::optional<Peer> childRegisters(ChildApp& child, const QString& childPhone);
  // `app` (started) registers under `phone`; its keys and those of the children (`peers`,
  // in the order of the children) are on the service, and each child is told this app's
  // user id.
  void registerAndIntroduce(AppInstance& app, const QString& phone, const std::vector<Peer>& peers);
  // Ends the child's input and expects it to end with its own checks passed.
  void expectChildPassed(ChildApp& child, const char* what);

  orlind::testing::ServiceProcess _service;
  // One per child, in the order given.
  std::vector<std::unique_ptr<ChildApp>> _children;

 private:
  std::vector<Child> _specs;
};

// Two apps: this one and one child.
class TwoAppTest : public AppsTest {
 protected:
  TwoAppTest(const char* childVariable, QString childTests, const QStringList& phones)
      : AppsTest({{childVariable, std::move(childTests)}}, phones), _child(*_children.front()) {}

  std::optional<Peer> childRegisters(const QString& childPhone) {
    return AppsTest::childRegisters(_child, childPhone);
  }
  void registerAndIntroduce(AppInstance& app, const QString& phone, const Peer& child) {
    AppsTest::registerAndIntroduce(app, phone, {child});
  }
  // The usual opening of both: the second app registers under `childPhone`, then `app`
  // starts on the chat list, registers under `phone` and the two are introduced. `other`
  // gets the second app's user id. Templated so that an app type's own start() runs.
  template <class App>
  void startIntroduced(App& app, const QString& phone, const QString& childPhone, QString& other) {
    const auto child = childRegisters(childPhone);
    ASSERT_TRUE(child) << "the second app did not register";
    other = child->userId;
    ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
    ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, phone, *child));
  }
  void expectChildPassed(const char* what = "the second app's own checks") {
    AppsTest::expectChildPassed(_child, what);
  }
  std::optional<QString> fromChild() { return _child.next(); }
  void toChild(const QString& line) { _child.send(line); }

  ChildApp& _child;
};
#endif

}  // namespace orlind::app::testing
