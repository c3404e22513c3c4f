// The messenger engine against the loopback service: it connects and greets,
// keeps the session alive, comes back after the service drops it, tops up its
// one-time keys when told they run low, and after a crash between storing its
// account and uploading the keys it uploads those same keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/device_crypto.h"
#include "fixture.h"
#include "messenger/base/folders.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "store/store.h"
#include "support/crash_device.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "support/test_child.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using test_support::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLimit = 20s;

// What the engine reported, for waits from the test's thread: the changes of the
// connection state. The engine may connect before the listener is registered, so a
// connection already up counts as the first change, and a repeated state is one change.
class Watch {
 public:
  void attach(messenger::Messenger& m) {
    m.listen([this](messenger::Event e) {
      if (auto* c = std::get_if<messenger::events::ConnectionChanged>(&e)) note(c->connected);
    });
    if (m.connected()) note(true);
  }
  // Waits until `n` connection changes were reported.
  bool changes(std::size_t n, std::vector<bool>* out = nullptr) {
    std::unique_lock lock(mutex_);
    const bool ok = cv_.wait_for(lock, kLimit, [&] { return changes_.size() >= n; });
    if (out) *out = changes_;
    return ok;
  }

 private:
  void note(bool connected) {
    std::lock_guard lock(mutex_);
    if (changes_.empty() ? !connected : changes_.back() == connected) return;
    changes_.push_back(connected);
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<bool> changes_;
};

std::set<std::string> key_ids(const std::deque<v1::OneTimeKey>& keys) {
  std::set<std::string> ids;
  for (const auto& k : keys) ids.insert(k.key_id());
  return ids;
}

class EngineE2E : public ServiceFixture {
 protected:
  Options service_options() const override {
    Options o;
    o.ping_interval_s = 1;  // a heartbeat a second
    return o;
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    creds_ = *service().add_device("+15550001001", "engine");
    self_ = address_of(creds_);
  }

  std::unique_ptr<messenger::Messenger> open(messenger::OpenOptions options = {}) {
    options.timings.backoff_first = 100ms;
    options.timings.backoff_max = 400ms;
    auto m = messenger::Messenger::open(config_for(service(), creds_, dir_.path()),
                                        std::move(options));
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    if (!m) return nullptr;
    watch_.attach(**m);
    return std::move(*m);
  }

  bool wait_device(std::function<bool(const DeviceState&)> pred) {
    return service().wait_until(
        [&](const Hub& hub) {
          const DeviceState* d = hub.device(self_);
          return d != nullptr && pred(*d);
        },
        kLimit);
  }

  TempDir dir_{"orlind-engine-e2e"};
  v1::DeviceCredentials creds_;
  Address self_;
  Watch watch_;
};

TEST_F(EngineE2E, ConnectsGreetsPublishesAndKeepsTheSessionAlive) {
  auto m = open();
  ASSERT_TRUE(m);
  ASSERT_TRUE(watch_.changes(1));
  EXPECT_TRUE(m->connected());
  EXPECT_TRUE(*service().connected(self_));
  // The first publication: 50 one-time keys and a fallback key, no count first.
  ASSERT_TRUE(wait_device([](const DeviceState& d) {
    return d.keys.has_value() && d.one_time_keys.size() == 50 && d.fallback_key.has_value();
  }));
  // The hello asked for a heartbeat a second; several come within a few seconds.
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.pings >= 3; }));
  std::vector<bool> changes;
  watch_.changes(1, &changes);
  EXPECT_EQ(changes, std::vector<bool>{true});
  m->close();
  EXPECT_FALSE(m->connected());
}

TEST_F(EngineE2E, ComesBackAfterTheServiceDropsTheSession) {
  auto m = open();
  ASSERT_TRUE(m);
  ASSERT_TRUE(watch_.changes(1));
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.one_time_key_uploads == 1; }));
  ASSERT_TRUE(service().close_connection(self_).has_value());
  std::vector<bool> changes;
  ASSERT_TRUE(watch_.changes(3, &changes));
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(service().wait_until([&](const Hub& h) { return h.connected(self_); }, kLimit));
  // The new session keeps going: heartbeats arrive over it.
  std::uint64_t pings = 0;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { pings = h.device(self_)->pings; }));
  ASSERT_TRUE(wait_device([&](const DeviceState& d) { return d.pings >= pings + 2; }));
  m->close();
}

TEST_F(EngineE2E, TopsUpOneTimeKeysWhenTheServiceReportsFew) {
  auto m = open();
  ASSERT_TRUE(m);
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.one_time_keys.size() == 50; }));
  std::set<std::string> first;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { first = key_ids(h.device(self_)->one_time_keys); }));

  // Another account claims 41 keys; the service sends KeysLow below 10.
  auto peer_creds = *service().add_device("+15550001002", "peer");
  auto peer = greet(service(), peer_creds);
  ASSERT_TRUE(peer);
  for (int i = 0; i < 41; ++i) {
    v1::ClientFrame claim;
    claim.mutable_keys_claim()->set_user_id(creds_.user_id());
    auto answer = peer->call(claim);
    ASSERT_TRUE(answer && answer->has_keys_claimed());
  }
  // The engine counts, finds 9 and uploads 41 new ones (the upload that publishes the
  // account group key, made by the first group round, counts among the uploads too).
  ASSERT_TRUE(wait_device([](const DeviceState& d) {
    return d.key_uploads >= 2 && d.one_time_keys.size() == 50;
  }));
  std::set<std::string> now;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { now = key_ids(h.device(self_)->one_time_keys); }));
  std::size_t kept = 0;
  for (const auto& id : now) kept += first.contains(id);
  EXPECT_EQ(kept, 9u);
  // The notice was acknowledged.
  EXPECT_TRUE(wait_device([](const DeviceState& d) { return d.inbox.empty(); }));
  m->close();
}

// --- a crash between storing the account and uploading the keys ---

constexpr int kCrashExit = 42;

// The child: opens the messenger and ends the process the moment the account
// with the new keys is stored, before the upload leaves.
TEST(EngineCrashChild, EndsAfterStoringTheKeys) {
  auto config = crash_config("ORLIND_CRASH");
  if (!config) GTEST_SKIP() << "run by EngineE2E.CrashBeforeUploadSendsTheSameKeysAgain";
  messenger::EngineParts parts;
  parts.fault_point = [](std::string_view point) {
    if (point == "keys_stored") ::_exit(kCrashExit);
  };
  auto m = messenger::MessengerParts::open(std::move(*config), {}, std::move(parts));
  ASSERT_TRUE(m.has_value());
  std::this_thread::sleep_for(kLimit);  // the fault point ends the process first
  FAIL() << "the engine never stored its keys";
}

// Runs this program again as the child above; its exit status.
std::optional<int> run_child(const TestService& svc, const v1::DeviceCredentials& c,
                             const fs::path& dir) {
  auto child = TestChild::start("EngineCrashChild.EndsAfterStoringTheKeys",
                                crash_vars("ORLIND_CRASH", svc, c, dir));
  if (!child) return std::nullopt;
  return child->exit_code(2 * kLimit);
}

TEST_F(EngineE2E, CrashBeforeUploadSendsTheSameKeysAgain) {
  ASSERT_EQ(run_child(service(), creds_, dir_.path()), kCrashExit);
  // Nothing reached the service.
  ASSERT_TRUE(service().inspect([&](const Hub& h) {
    EXPECT_EQ(h.device(self_)->key_uploads, 0u);
    EXPECT_TRUE(h.device(self_)->one_time_keys.empty());
  }));
  // The one-time keys the crashed process stored with its account.
  std::set<std::string> stored;
  {
    auto config = config_for(service(), creds_, dir_.path());
    auto store = store::Store::open(messenger::db_path(config), std::vector<std::uint8_t>(32, 9));
    ASSERT_TRUE(store.has_value());
    auto pickle = store->meta("account");
    ASSERT_TRUE(pickle.has_value() && pickle->has_value());
    auto crypto = account::DeviceCrypto::from_pickle(
        creds_.user_id(), creds_.device_id(),
        std::string_view(reinterpret_cast<const char*>((*pickle)->data()), (*pickle)->size()));
    ASSERT_TRUE(crypto.has_value());
    for (const auto& k : crypto->one_time_keys_for_upload(50)) stored.insert(k.key_id());
  }
  ASSERT_EQ(stored.size(), 50u);

  auto m = open();
  ASSERT_TRUE(m);
  ASSERT_TRUE(wait_device([](const DeviceState& d) { return d.one_time_keys.size() == 50; }));
  std::set<std::string> uploaded;
  // Once: the first group round's upload of the account group key comes when it comes and
  // carries no one-time keys, so only the uploads that carry them are counted.
  ASSERT_TRUE(service().inspect([&](const Hub& h) {
    uploaded = key_ids(h.device(self_)->one_time_keys);
    EXPECT_EQ(h.device(self_)->one_time_key_uploads, 1u);
  }));
  EXPECT_EQ(uploaded, stored);
  m->close();
}

}  // namespace
}  // namespace orlind::testsvc
