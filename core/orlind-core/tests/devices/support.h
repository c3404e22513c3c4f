// A store and shared state in a private folder, peer devices with real keys, and a key
// service that answers from a script, for the device tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "keys.pb.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "store/store_test_support.h"
#include "test_support/context.h"
#include "util/clock.h"

namespace orlind::messenger::devices::testing {

// A peer device with a real Olm account that publishes one-time keys.
struct Peer {
  // Holds the peer's private keys, so a test can act for the peer with the same account that its
  // published keys came from.
  account::DeviceCrypto crypto;

  static Peer make(const std::string& user, std::uint32_t device) {
    return Peer{account::DeviceCrypto::create(user, device)};
  }
  std::uint32_t id() const { return crypto.device_id(); }
  v1::DeviceKeys keys() const { return crypto.device_keys(); }
  // Not const, because handing out a one-time key changes the account. The long-term keys stay the
  // same from one bundle to the next.
  v1::DeviceBundle bundle() {
    v1::DeviceBundle b;
    *b.mutable_device_keys() = crypto.device_keys();
    // Asks for one key and reads the front without a check, so the account must return at least
    // one here.
    auto keys = crypto.one_time_keys_for_upload(1);
    *b.mutable_one_time_key() = keys.front();
    // Marking comes after the key is copied into the bundle: in Olm it takes the key out of the
    // unpublished set, so a later bundle does not offer it again.
    crypto.mark_keys_as_published();
    return b;
  }
};

// Answers each request with the next scripted answer; records what was asked.
class ScriptedService final : public KeyService {
 public:
  using Answer = std::function<std::expected<v1::ServerFrame, EngineError>(const v1::ClientFrame&)>;

  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame body) override {
    // Recorded before the script is looked at, so a request that finds no answer left still shows
    // up in asked.
    asked.push_back(body);
    if (script.empty()) return std::unexpected(EngineError::protocol_error("request timed out"));
    // The answer leaves the queue before it runs, so an answer may itself add to the script
    // without disturbing the one being called.
    Answer next = std::move(script.front());
    script.pop_front();
    return next(body);
  }

  void then(Answer a) { script.push_back(std::move(a)); }
  void then_frame(v1::ServerFrame f) {
    // The frame is captured by value because the answer runs long after this call has returned.
    // The request is ignored.
    then([f](const v1::ClientFrame&) -> std::expected<v1::ServerFrame, EngineError> { return f; });
  }
  // The error travels inside a server frame, so request() itself succeeds. A failed request()
  // comes from an empty script or from an answer that returns an error.
  void then_error(v1::Error::Code code, std::int32_t retry_after_s = 0) {
    v1::ServerFrame f;
    f.mutable_error()->set_code(code);
    f.mutable_error()->set_retry_after_s(retry_after_s);
    then_frame(std::move(f));
  }
  void then_devices(const std::string& user, const std::vector<v1::DeviceKeys>& keys) {
    v1::ServerFrame f;
    f.mutable_keys_queried()->set_user_id(user);
    for (const auto& k : keys) *f.mutable_keys_queried()->add_devices() = k;
    then_frame(std::move(f));
  }
  void then_bundles(const std::vector<v1::DeviceBundle>& bundles) {
    v1::ServerFrame f;
    // Selects the claimed body even when there are no bundles; otherwise an empty claim would be a
    // frame with no body set.
    f.mutable_keys_claimed();
    for (const auto& b : bundles) *f.mutable_keys_claimed()->add_devices() = b;
    then_frame(std::move(f));
  }

  std::deque<Answer> script;
  std::vector<v1::ClientFrame> asked;
};

// The engine-side parts a device operation borrows, over a real store file.
class DeviceWorld {
 public:
  explicit DeviceWorld(std::string own_user = "@me", std::uint32_t own_device = 1, bool bot = false)
      : crypto(account::DeviceCrypto::create(own_user, own_device)) {
    auto opened = store::Store::open(dir.file("db.sqlite"), store::testing::root_key(7));
    // Throws because a gtest ASSERT cannot be used in a constructor.
    if (!opened) throw std::runtime_error("store did not open");
    MessengerConfig config;
    config.user_id = own_user;
    config.device_id = own_device;
    config.server_url = "https://127.0.0.1:1";
    // Shared gets a pointer to the clock member, so a test that moves the clock changes the time
    // seen here too.
    shared =
        test_support::context(std::move(config), std::move(*opened), {.clock = &clock, .bot = bot});
  }

  // Each call builds a new DeviceSync from the same members, so a test can prepare state, service
  // and hooks first and inspect them afterwards.
  DeviceSync sync() { return DeviceSync(state, *shared, crypto, service, hooks); }

  // The record as the store holds it.
  std::optional<UserRecord> stored(const std::string& user) {
    auto db = shared->db();
    auto r = read_user(*db, user);
    // A failed read throws instead of turning into an empty optional, so the two cannot be
    // confused.
    if (!r) throw std::runtime_error("user row unreadable");
    return std::move(*r);
  }

  // Member order matters: destruction runs in reverse, so shared goes before the clock it points
  // to and before the folder that holds its store file.
  store::testing::TempDir dir;
  util::ManualClock clock{1'800'000'000'000};
  std::unique_ptr<Shared> shared;
  account::DeviceCrypto crypto;
  DeviceState state;
  ScriptedService service;
  DeviceHooks hooks;
};

}  // namespace orlind::messenger::devices::testing
