// Own-device changes and decisions asked of a running messenger through its engine, and
// the engine answering them inside a request wait.
#include <gtest/gtest.h>

#include <limits>

#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/devices.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/own_changes.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/user_cache.h"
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
    auto record = MessengerParts::make_record(std::move(config), std::move(*store));
    ASSERT_TRUE(record);
    shared = record->shared;
    auto crypto = account::DeviceCrypto::create("@me", 1);
    const auto& k = crypto.ed25519_key().bytes;
    own_key.assign(k.begin(), k.end());
    EngineParts parts;
    parts.dialer = std::make_shared<NoDialer>();
    devices::install(parts, layer);
    auto m = MessengerParts::start(std::move(*record), std::move(crypto), parts);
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
  // The engine's device layer: decisions read the account's devices through its cache.
  std::shared_ptr<devices::DeviceLayer> layer = std::make_shared<devices::DeviceLayer>();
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
  auto preview = facade::request_change(*messenger, dry);
  ASSERT_TRUE(preview);
  EXPECT_EQ(serial_of(*preview), 1u);
  EXPECT_FALSE(stored());

  auto accepted = facade::request_decision(*messenger, 2, true);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(*accepted);
  ASSERT_TRUE(stored());
  EXPECT_EQ(keys_of(stored()->devices()), sorted({own_key, other}));
  EXPECT_FALSE(*facade::request_decision(*messenger, 2, true));  // already bound
  EXPECT_TRUE(layer->state.users.cached("@me"));  // read through the engine's device layer
  EXPECT_FALSE(*facade::request_decision(*messenger, 9, true));  // not listed by the service
  EXPECT_FALSE(*facade::request_decision(*messenger, 1, true));  // this device

  auto dropped = facade::request_decision(*messenger, 2, false);
  ASSERT_TRUE(dropped && *dropped);
  EXPECT_EQ(stored()->devices_size(), 1);
  ASSERT_EQ(stored()->revoked_size(), 1);
  EXPECT_EQ(stored()->revoked(0), other);

  messenger->close();
  EXPECT_FALSE(facade::request_change(*messenger, Change{}));
  auto closed = facade::request_decision(*messenger, 2, true);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "messenger is closed");
}

class OwnCommandsInAWait : public messenger::test::EngineTest {};

// A change or decision posted while a request waits for its answer is served inside the
// wait (the service here answers only once the change was answered), and its failure is
// the wait's error with the asker's reply closed unanswered.
TEST_F(OwnCommandsInAWait, AreAnsweredInsideTheWaitAndTheirErrorsEndIt) {
  Engine engine = make_engine();
  auto [tx, rx] = util::reply_channel<v1::OwnDevices>();
  std::optional<commands::OwnDevicesChange> change;
  change.emplace(commands::OwnDevicesChange{nullptr, std::nullopt, false, std::move(tx)});
  std::optional<v1::ClientFrame> asked;
  auto link = std::make_unique<messenger::test::FakeLink>(
      clock, [&](const v1::ClientFrame& f, messenger::test::FakeLink&) {
        if (!f.has_keys_count_query()) return;
        asked = f;
        if (change) commands->send(std::move(*change));
        change.reset();
      });
  // The service answers only once the change was served (it marks the outbox due).
  link->on_idle = [&](messenger::test::FakeLink& l) {
    if (!asked || !engine.outbox_due()) return;
    auto a = messenger::test::answer_to(*asked);
    a.mutable_keys_count();
    l.push(std::move(a));
    asked.reset();
  };
  engine.set_link(std::move(link));
  engine.set_outbox_due(false);
  v1::ClientFrame count;
  count.mutable_keys_count_query();
  auto wait_for_answer = [&] { return engine.request_inner(count); };
  auto answered = wait_for_answer();
  ASSERT_TRUE(answered) << answered.error().text();
  auto list = rx.try_get();
  ASSERT_TRUE(list);
  EXPECT_EQ(serial_of(*list), 1u);
  EXPECT_TRUE(engine.outbox_due());
  EXPECT_TRUE(engine.loop().deferred_jobs.empty());

  // A stored serial at its largest makes the next change fail.
  {
    v1::OwnDevices last = *list;
    set_serial(last, std::numeric_limits<std::uint64_t>::max());
    auto db = shared->db();
    ASSERT_TRUE(save(*db, last));
  }
  auto [tx2, rx2] = util::reply_channel<v1::OwnDevices>();
  change.emplace(commands::OwnDevicesChange{nullptr, std::nullopt, false, std::move(tx2)});
  auto failed = wait_for_answer();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "stored value failed to decrypt or decode: own devices serial");
  auto none = rx2.try_get();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), util::RecvError::disconnected);
}

}  // namespace
}  // namespace orlind::messenger::own_devices
