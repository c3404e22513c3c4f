#pragma once

// The two sides the groups contract runs on: the demo repository on a stepped
// clock, and the core-backed repository of an account registered on the test
// service (a process of its own), with two more accounts on it to be members
// or to follow a link. Each gives the repository the app's holders serve, the
// preferences its account needs, and a bounded wait that also drives the
// demo's clock.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/account.h"
#include "data/account/secure_storage.h"
#include "data/account/token_store.h"
#include "data/messaging/core_messaging_repository.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messenger_opening.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"

namespace orlind::app::testing {

class GroupsBackend {
 public:
  virtual ~GroupsBackend() = default;
  virtual const char* name() const = 0;
  // Empty when ready, else what is missing; `prefs` are the app's.
  virtual QString ready(std::shared_ptr<SharedPreferences> prefs) = 0;
  // Writes the signed-in account (if any) into the app's preferences.
  virtual void signIn(SharedPreferences&) {}
  // The repository of "me", as the app's repository holder builds it.
  virtual std::unique_ptr<MessagingRepository> makeMine(std::shared_ptr<SimulationClock> clock) = 0;
  virtual std::shared_ptr<SimulationClock> clock() = 0;
  virtual QString myId() const = 0;
  // Two users who may be made members.
  virtual QStringList others() const = 0;
  // The groups of the second of others(), who can follow a link to a group he is not in;
  // none on the demo, which has one reader.
  virtual GroupsPort* outsider() { return nullptr; }
  // Runs the event loop (and the demo's clock) until `done` holds, within a bound.
  virtual bool until(const std::function<bool()>& done) = 0;
  // After my repository connected: empty once the others can reach it, else what is missing.
  virtual QString mineReady() { return {}; }
};

class DemoGroupsBackend final : public GroupsBackend {
 public:
  const char* name() const override { return "demo"; }
  QString ready(std::shared_ptr<SharedPreferences>) override { return {}; }
  std::unique_ptr<MessagingRepository> makeMine(std::shared_ptr<SimulationClock> c) override {
    return std::make_unique<FakeMessagingRepository>(std::move(c));
  }
  std::shared_ptr<SimulationClock> clock() override { return _clock; }
  QString myId() const override { return FakeMessagingRepository::kMyId; }
  QStringList others() const override { return {"u79001234567", "u491512345678"}; }
  bool until(const std::function<bool()>& done) override {
    for (int i = 0; i < 200; ++i) {
      for (int j = 0; j < 4; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (done()) return true;
      _clock->advance(FakeMessagingRepository::kStepMs);
    }
    return false;
  }
  // The demo's clock: the root view's fixture shares it.
  void useClock(std::shared_ptr<ManualSimulationClock> c) { _clock = std::move(c); }

 private:
  std::shared_ptr<ManualSimulationClock> _clock = std::make_shared<ManualSimulationClock>();
};

#ifdef ORLIND_E2E_SERVICE
// One registered device with its own keychain and data folder.
struct CoreAccount {
  QString phone, userId, token;
  qint64 deviceId = 0;
  QTemporaryDir dir;
  SecureStorage storage{std::make_unique<MemoryKeychain>()};
  SecureTokenStore tokens{storage.keychain(), ""};

  std::unique_ptr<CoreMessagingRepository> open(const QString& url,
                                                std::shared_ptr<SharedPreferences> prefs) {
    static_cast<MemoryKeychain&>(storage.keychain()).items["device_token"] = token;
    OpeningInputs in = appOpeningInputs(Account{userId, deviceId, phone}, url, std::move(prefs),
                                        tokens, storage, systemSimulationClock());
    in.supportFolder = dir.path();
    return std::make_unique<CoreMessagingRepository>(openMessengerFor(in), userId, systemSimulationClock());
  }
};

class CoreGroupsBackend final : public GroupsBackend {
 public:
  CoreGroupsBackend()
      : _service(QStringLiteral(ORLIND_E2E_SERVICE),
                 {QStringLiteral("+15550009101"), QStringLiteral("+15550009102"),
                  QStringLiteral("+15550009103")}) {}
  ~CoreGroupsBackend() override {
    for (auto& r : _peers) r->dispose();
    _peers.clear();
    _prefs.reset();
  }
  const char* name() const override { return "core"; }

  QString ready(std::shared_ptr<SharedPreferences> prefs) override {
    if (!_service.ready()) return "the test service did not start";
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    int n = 0;
    for (const QStringList& w : _service.startLines()) {
      if (w[0] != QLatin1String("device") || w.size() <= 4 || n >= 3) continue;
      CoreAccount& a = _accounts[n++];
      a.phone = w[1];
      a.userId = w[2];
      a.deviceId = w[3].toLongLong();
      a.token = w[4];
    }
    if (n != 3) return "the service registered no three devices";
    _prefs = std::move(prefs);
    _prefs->setString("server_url", url());  // a server of one's own: no list to fetch
    // The members' devices publish their keys before anyone makes a group with them.
    for (int i = 1; i < 3; ++i) {
      _peers.push_back(_accounts[i].open(url(), _prefs));
      CoreMessagingRepository* r = _peers.back().get();
      if (!until([&] { return r->connected(); })) return "a member's messenger did not connect";
    }
    for (int i = 1; i < 3; ++i)
      if (const QString no = keysOf(_accounts[i]); !no.isEmpty()) return no;
    return {};
  }
  QString mineReady() override { return keysOf(_accounts[0]); }
  void signIn(SharedPreferences& prefs) override {
    prefs.setBool("onboarded", true);
    prefs.setString("account_user_id", _accounts[0].userId);
    prefs.setInt("account_device_id", int(_accounts[0].deviceId));
    prefs.setString("account_phone", _accounts[0].phone);
    prefs.setString("server_url", url());
  }
  std::unique_ptr<MessagingRepository> makeMine(std::shared_ptr<SimulationClock>) override {
    return _accounts[0].open(url(), _prefs);
  }
  std::shared_ptr<SimulationClock> clock() override { return systemSimulationClock(); }
  QString myId() const override { return _accounts[0].userId; }
  QStringList others() const override { return {_accounts[1].userId, _accounts[2].userId}; }
  bool until(const std::function<bool()>& done) override {
    return orlind::testing::QmlHarness::waitFor(done, std::chrono::seconds(60));
  }
  GroupsPort* outsider() override { return &_peers[1]->groups(); }

 private:
  // The plain HTTP address, which also carries the messaging session, as a real server URL does.
  QString url() const { return _service.value("http"); }
  QString keysOf(const CoreAccount& a) {
    const auto keys = _service.ask(QStringLiteral("keys %1 %2").arg(a.userId).arg(a.deviceId));
    if (keys && keys->startsWith(QStringLiteral("keys "))) return {};
    return "no keys: " + keys.value_or("no answer");
  }
  orlind::testing::ServiceProcess _service;
  std::shared_ptr<SharedPreferences> _prefs;
  CoreAccount _accounts[3];
  std::vector<std::unique_ptr<CoreMessagingRepository>> _peers;
};
#endif

using MakeGroupsBackend = std::function<std::unique_ptr<GroupsBackend>()>;

inline std::unique_ptr<GroupsBackend> demoGroupsBackend() {
  return std::make_unique<DemoGroupsBackend>();
}
// None in a build without the test service.
inline std::unique_ptr<GroupsBackend> coreGroupsBackend() {
#ifdef ORLIND_E2E_SERVICE
  return std::make_unique<CoreGroupsBackend>();
#else
  return nullptr;
#endif
}

}  // namespace orlind::app::testing
