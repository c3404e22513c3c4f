#pragma once

// Two app instances end to end. The app's scope (preferences, app profile, account) is
// one per process, so the second instance is the test program run again as a child,
// driven by lines on its standard input and output; lines meant for the other side
// start with "@@ ".

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider.h"
#include "data/account/secure_storage.h"
#include "data/account_state.h"
#include "data/messaging/messaging_repository.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"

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
  void close();

  ProviderScope& scope() { return *_scope; }
  orlind::testing::QmlHarness& harness() { return *_harness; }
  MessagingRepository& repo();
  Account account();
  void go(const QString& location);
  bool at(const QString& location);
  QString where();
  bool visible(const QString& name);
  bool shows(const QString& name);
  bool gone(const QString& name);
  void click(const QString& name);
  void type(const QString& field, const QString& text);

  // A new account through the welcome, phone, code, restore and permissions pages, ending
  // on the chat list served by the core and connected; `code` reads the code once it is sent.
  void registerThroughWelcome(const QString& phone, const std::function<QString()>& code);
  // The page controller of the chat with `peer` once its composer shows; null otherwise.
  ChatPageController* openChat(const QString& peer);

 private:
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::unique_ptr<ProviderScope> _scope;
  std::unique_ptr<orlind::testing::QmlHarness> _harness;
  QMap<QString, QString> _keychainItems;
  MemoryKeychain* _keychain = nullptr;
};

// The child's side of the line protocol.
void tellParent(const QString& line);
std::optional<QString> fromParent();

// The parent's side: this program run again as the second app, with `variable` set and
// the service's address in ORLIND_E2E_SERVICE_HTTP, running the tests of `filter`.
class ChildApp {
 public:
  ~ChildApp();
  void start(const char* variable, const QString& serviceHttp, const QString& filter);
  // The child's next protocol line; its other output (the test's own report) is skipped.
  std::optional<QString> next();
  void send(const QString& line);
  QProcess& process() { return _process; }

 private:
  QProcess _process;
};

// The registration code the service sent to `phone`, or empty.
QString codeOf(orlind::testing::ServiceProcess& service, const QString& phone);

}  // namespace orlind::app::testing
