// Own-device changes and decisions asked of a running messenger through its engine.
#include <gtest/gtest.h>

#include "messenger/devices/engine_layer.h"
#include "messenger/devices/own_devices.h"
#include "messenger/devices/own_requests.h"
#include "messenger/devices/user_cache.h"
#include "messenger/messenger.h"
#include "store/store_test_support.h"

namespace orlind::messenger::own_devices {
namespace {

// Every dial fails: the engine stays offline and serves its commands.
class NoDialer final : public Dialer {
 public:
  std::expected<Dialed, net::TransportError> dial(const DialRequest&) override {
    return std::unexpected(net::TransportError::connect_failed(
        net::DialError{net::DialCategory::refused, "connection refused"}));
  }
};

class OwnRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = store::Store::open(dir.file("db"), store::testing::root_key(4));
    ASSERT_TRUE(store);
    MessengerConfig config;
    config.data_dir = dir.file("");
    config.server_url = "ws://127.0.0.1:1/v1/ws";
    config.user_id = "@me";
    config.device_id = 1;
    shared = std::make_shared<Shared>(std::move(config), std::move(*store));
    auto crypto = account::DeviceCrypto::create("@me", 1);
    const auto& k = crypto.ed25519_key().bytes;
    own_key.assign(k.begin(), k.end());
    EngineParts parts;
    parts.dialer = std::make_shared<NoDialer>();
    auto m = Messenger::start(shared, std::move(crypto), parts);
    ASSERT_TRUE(m);
    messenger = std::move(*m);
  }
  void TearDown() override {
    if (messenger) messenger->close();
  }

  std::optional<v1::OwnDevices> stored() {
    auto db = shared->db();
    return *load(*db);
  }

  store::testing::TempDir dir;
  std::shared_ptr<Shared> shared;
  std::unique_ptr<Messenger> messenger;
  std::string own_key;
};

TEST_F(OwnRequests, ChangesAndDecisionsRunOnTheEngine) {
  // A device the service lists for the account, settled, with its key.
  const std::string other(32, '\x42');
  {
    devices::UserRecord own = devices::UserRecord::fresh("@me");
    devices::DeviceRecord d;
    d.device_id = 2;
    d.curve25519.assign(32, 1);
    d.ed25519.assign(other.begin(), other.end());
    d.settled = true;
    own.devices.push_back(std::move(d));
    auto db = shared->db();
    ASSERT_TRUE(devices::write_user(*db, own));
  }
  Change dry;
  dry.dry = true;
  auto preview = request_change(*messenger, dry);
  ASSERT_TRUE(preview);
  EXPECT_EQ(serial_of(*preview), 1u);
  EXPECT_FALSE(stored());

  auto accepted = request_decision(*messenger, 2, true);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(*accepted);
  ASSERT_TRUE(stored());
  EXPECT_EQ(keys_of(stored()->devices()), sorted({own_key, other}));
  EXPECT_FALSE(*request_decision(*messenger, 2, true));  // already bound
  // Through the engine's device layer, which reads the same own record.
  auto layer = std::make_shared<devices::DeviceLayer>();
  EXPECT_FALSE(*request_decision(*messenger, 2, true, layer));
  EXPECT_TRUE(layer->state.users.cached("@me"));
  EXPECT_FALSE(*request_decision(*messenger, 9, true));  // not listed by the service
  EXPECT_FALSE(*request_decision(*messenger, 1, true));  // this device

  auto dropped = request_decision(*messenger, 2, false);
  ASSERT_TRUE(dropped && *dropped);
  EXPECT_EQ(stored()->devices_size(), 1);
  ASSERT_EQ(stored()->revoked_size(), 1);
  EXPECT_EQ(stored()->revoked(0), other);

  messenger->close();
  EXPECT_FALSE(request_change(*messenger, Change{}));
  auto closed = request_decision(*messenger, 2, true);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "messenger is closed");
}

}  // namespace
}  // namespace orlind::messenger::own_devices
