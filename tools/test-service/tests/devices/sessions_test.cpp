// A client learns a peer's devices from the service, claims their one-time keys and ends
// with one working Olm session per device; the same through claims alone when the service
// answers no keys queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "account/device_crypto.h"
#include "fixture.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/device_sync.h"
#include "support/frames.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace devices = messenger::devices;

// The key service over one greeted session of the test service.
class RawKeyService final : public devices::KeyService {
 public:
  explicit RawKeyService(RawClient& client) : client_(client) {}
  // A call that brings no answer is reported as a closed connection; any frame that does arrive is
  // passed on unjudged, so the caller has to look at what it holds.
  std::expected<v1::ServerFrame, messenger::EngineError> request(v1::ClientFrame body) override {
    auto answer = client_.call(std::move(body));
    if (!answer) return std::unexpected(messenger::EngineError::closed());
    return *answer;
  }

 private:
  // Borrowed from a LiveDevice, which owns the client and must outlive this service.
  RawClient& client_;
};

// A device of the service with a real Olm account whose keys are published.
struct LiveDevice {
  v1::DeviceCredentials credentials;
  account::DeviceCrypto crypto;
  std::unique_ptr<RawClient> client;
};

class DeviceSessions : public ServiceFixture {
 protected:
  // Registers a device, greets the service and publishes its keys. Joining twice with one phone
  // number gives two devices of the same user. With one_time_keys at 0 the upload carries the
  // device keys and the fallback key alone.
  LiveDevice join(const std::string& phone, std::size_t one_time_keys = 3) {
    auto c = service().add_device(phone);
    EXPECT_TRUE(c);
    // The client stays null until the next line, since greeting needs the credentials stored here.
    LiveDevice d{*c, account::DeviceCrypto::create(c->user_id(), c->device_id()), nullptr};
    d.client = greet(service(), d.credentials);
    EXPECT_TRUE(d.client);
    v1::ClientFrame up;
    *up.mutable_keys_upload()->mutable_device_keys() = d.crypto.device_keys();
    for (auto& k : d.crypto.one_time_keys_for_upload(one_time_keys))
      *up.mutable_keys_upload()->add_one_time_keys() = k;
    *up.mutable_keys_upload()->mutable_fallback_key() = d.crypto.rotate_fallback_key();
    auto counted = d.client->call(up);
    EXPECT_TRUE(counted && counted->has_keys_count());
    // Marked only after the upload was answered, so that these keys are not offered as new ones
    // again.
    d.crypto.mark_keys_as_published();
    return d;
  }

  // The client side: a store of its own and the engine's device state.
  struct Client {
    // Needs a device that came out of join(), because its client is dereferenced here; the device
    // is held by reference and must outlive this object.
    Client(LiveDevice& me, const std::filesystem::path& dir)
        : device(me), service(*me.client) {
      auto store = store::Store::open(dir / "db", std::vector<std::uint8_t>(32, 9));
      EXPECT_TRUE(store);
      messenger::MessengerConfig config;
      config.user_id = me.credentials.user_id();
      config.device_id = me.credentials.device_id();
      config.server_url = "https://127.0.0.1:1";
      shared = test_support::context(std::move(config), std::move(*store));
    }
    // Works on this client's own state, which lets a test evict a user from it or read its flags
    // between calls.
    devices::DeviceSync sync() {
      return devices::DeviceSync(state, *shared, device.crypto, service, hooks);
    }
    LiveDevice& device;
    std::unique_ptr<messenger::Shared> shared;
    devices::DeviceState state;
    RawKeyService service;
    devices::DeviceHooks hooks;
  };

  // The test's local clients are gone by now, so their store is no longer in use. The error code
  // keeps a failed removal from throwing.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ServiceFixture::TearDown();
  }

  // Each target decrypts what its session encrypts.
  static void expect_working(devices::SendTargets& targets, std::map<std::uint32_t, LiveDevice*> peers,
                             const account::DeviceCrypto& sender) {
    for (auto* d : targets.devices) {
      // The ASSERT lines leave only this helper; the calling test carries on after a failure.
      ASSERT_EQ(d->sessions.size(), 1u);
      const std::string text = "to " + std::to_string(d->device_id);
      auto message = d->sessions.front().encrypt(crypto::bytes_of(text));
      // Until the peer has replied, an Olm session sends pre-key messages, and the peer can build
      // its inbound session from such a message alone.
      ASSERT_EQ(message.type, crypto::olm::MessageType::PreKey);
      auto inbound = peers.at(d->device_id)->crypto.olm_account().create_inbound_session(
          sender.curve25519_key(), message.bytes);
      ASSERT_TRUE(inbound) << d->device_id;
      EXPECT_EQ(std::string(inbound->plaintext.begin(), inbound->plaintext.end()), text);
    }
  }

  // Declared before dir_, which is initialised from its path.
  test_support::TempDir tmp_{"orlind-devices"};
  std::filesystem::path dir_ = tmp_.path();
};

TEST_F(DeviceSessions, AQueryAndAClaimGiveOneSessionPerDevice) {
  LiveDevice alice = join("+15550000001");
  LiveDevice bob1 = join("+15550000002");
  LiveDevice bob2 = join("+15550000002");
  const std::string bob = bob1.credentials.user_id();
  ASSERT_EQ(bob2.credentials.user_id(), bob);

  Client client(alice, dir_);
  auto sync = client.sync();
  auto targets = sync.send_targets(bob);
  ASSERT_TRUE(targets) << targets.error().text();
  ASSERT_EQ(targets->devices.size(), 2u);
  EXPECT_EQ(targets->devices[0]->device_id, bob1.credentials.device_id());
  EXPECT_EQ(targets->devices[1]->device_id, bob2.credentials.device_id());
  for (auto* d : targets->devices) EXPECT_TRUE(d->confirmed());
  expect_working(*targets, {{bob1.credentials.device_id(), &bob1}, {bob2.credentials.device_id(), &bob2}},
                 alice.crypto);

  // The record with its sessions is in the store; asking again claims nothing.
  auto stored = [&] {
    // The store handle lives only inside this lambda and is released before the sync is used
    // again.
    auto db = client.shared->db();
    return *devices::read_user(*db, bob);
  }();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->devices.size(), 2u);
  EXPECT_EQ(stored->devices[1].sessions.size(), 1u);
  // Counts the one-time keys the service still holds for Bob's first device.
  auto stock = [&] {
    std::size_t n = 0;
    EXPECT_TRUE(service().inspect([&](const Hub& hub) {
      n = hub.device(address_of(bob1.credentials))->one_time_keys.size();
    }));
    return n;
  };
  EXPECT_EQ(stock(), 2u);  // one of three was claimed
  auto again = sync.send_targets(bob);
  ASSERT_TRUE(again);
  // A needless second claim would have brought this down to 1.
  EXPECT_EQ(stock(), 2u);

  // The own account: the other own device gets a session, this one never.
  LiveDevice alice2 = join("+15550000001");
  // Alice's account has just gained a device, so its record is dropped from memory and marked
  // stale before its targets are asked for.
  client.state.users.evict(alice.credentials.user_id());
  ASSERT_TRUE(sync.mark_stale(alice.credentials.user_id()));
  auto own = sync.send_targets(alice.credentials.user_id());
  ASSERT_TRUE(own) << own.error().text();
  // The account has two devices, but the sending one is left out of its own targets.
  ASSERT_EQ(own->devices.size(), 1u);
  EXPECT_EQ(own->devices[0]->device_id, alice2.credentials.device_id());
  expect_working(*own, {{alice2.credentials.device_id(), &alice2}}, alice.crypto);
}

class DeviceSessionsByClaim : public DeviceSessions {
 protected:
  Options service_options() const override {
    Options o;
    o.refuse_keys_queries = true;
    return o;
  }
};

TEST_F(DeviceSessionsByClaim, WithoutKeysQueriesTheClaimLearnsTheWholeList) {
  LiveDevice alice = join("+15550000001");
  LiveDevice bob1 = join("+15550000002", 0);  // only the fallback key is left to claim
  LiveDevice bob2 = join("+15550000002");
  const std::string bob = bob1.credentials.user_id();

  Client client(alice, dir_);
  auto sync = client.sync();
  auto targets = sync.send_targets(bob);
  ASSERT_TRUE(targets) << targets.error().text();
  EXPECT_FALSE(client.state.keys_query_available);
  ASSERT_EQ(targets->devices.size(), 2u);
  // The first device had no one-time key to give, so its session rests on the fallback key and
  // must work just the same.
  expect_working(*targets, {{bob1.credentials.device_id(), &bob1}, {bob2.credentials.device_id(), &bob2}},
                 alice.crypto);
  // A list learned through a claim counts as a full refresh: it carries a time and is not stale.
  EXPECT_GT(targets->user->refreshed_at_ms, 0);
  EXPECT_FALSE(targets->user->stale);
}

}  // namespace
}  // namespace orlind::testsvc
