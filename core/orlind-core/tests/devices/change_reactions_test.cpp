// After a merged device list: each newly settled device is announced once and saved, a
// verified peer's changed keys break the verification, a new own device is sent the own
// list, and a peer without trust and without a new device is left as it was.
#include <gtest/gtest.h>

#include "messenger/devices/change_reactions.h"
#include "messenger/devices/engine_layer.h"
#include "messenger/devices/own_changes.h"
#include "messenger/devices/own_engine.h"
#include "messenger/engine_fakes.h"
#include "support.h"

namespace orlind::messenger::devices {
namespace {

using messenger::test::EngineTest;

class ChangeReactions : public EngineTest {
 protected:
  void SetUp() override {
    engine.emplace(make_engine());
    shared->listen([this](Event e) { events.push_back(std::move(e)); });
  }
  DeviceSync sync() { return layer->sync(*engine); }

  // A settled device of `user` with keys, not yet announced.
  void add_device(const std::string& user, std::uint32_t id, std::uint8_t fill) {
    DeviceSync s = sync();
    auto record = s.user(user);
    ASSERT_TRUE(record && *record);
    DeviceRecord d;
    d.device_id = id;
    d.curve25519.assign(32, fill);
    d.ed25519.assign(32, static_cast<std::uint8_t>(fill + 1));
    d.settled = true;
    (*record)->devices.push_back(std::move(d));
  }
  std::vector<std::uint32_t> added_events(const std::string& user) const {
    std::vector<std::uint32_t> out;
    for (const auto& e : events)
      if (auto* a = std::get_if<events::PeerDeviceAdded>(&e); a && a->user_id == user)
        out.push_back(a->device_id);
    return out;
  }
  bool broken_event() const {
    return std::any_of(events.begin(), events.end(), [](const Event& e) {
      return std::holds_alternative<events::PeerVerificationBroken>(e);
    });
  }
  std::optional<UserRecord> stored(const std::string& user) {
    auto db = shared->db();
    auto row = db->user(user);
    if (!row || !*row) return std::nullopt;
    return UserRecord{};  // present is all these tests ask
  }
  std::size_t outbox_rows() {
    auto db = shared->db();
    std::size_t n = 0;
    std::int64_t cursor = 0;
    for (;;) {
      auto e = db->outbox_query(store::OutboxWalk::next_any, cursor);
      if (!e || !*e) return n;
      cursor = (*e)->n;
      ++n;
    }
  }

  std::shared_ptr<DeviceLayer> layer = std::make_shared<DeviceLayer>();
  std::optional<Engine> engine;
  std::vector<Event> events;
};

TEST_F(ChangeReactions, ANewDeviceIsAnnouncedOnceAndSaved) {
  add_device("@bob", 1, 0x10);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, "@bob"));
  EXPECT_EQ(added_events("@bob"), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(stored("@bob"));
  EXPECT_TRUE((*s.user("@bob"))->devices[0].announced);
  // The same list again announces nothing.
  ASSERT_TRUE(after_device_change(*engine, s, "@bob"));
  EXPECT_EQ(added_events("@bob").size(), 1u);
  EXPECT_FALSE(broken_event());
}

TEST_F(ChangeReactions, WithoutTrustOrANewDeviceNothingIsWritten) {
  add_device("@carol", 1, 0x20);
  DeviceSync s = sync();
  (*s.user("@carol"))->devices[0].announced = true;
  ASSERT_TRUE(after_device_change(*engine, s, "@carol"));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(stored("@carol"));
}

TEST_F(ChangeReactions, AVerifiedPeersNewKeysBreakTheVerification) {
  add_device("@dave", 1, 0x30);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, "@dave"));
  {
    auto db = shared->db();
    const auto keys = UserRecord::device_keys((*s.user("@dave"))->devices);
    const std::vector<std::uint8_t> digest(32, 7);
    AcceptedKeys accepted;
    auto verified = mark_verified(*db, accepted, "@dave", digest, digest, keys, 1000);
    ASSERT_TRUE(verified && *verified);
  }
  add_device("@dave", 2, 0x40);
  ASSERT_TRUE(after_device_change(*engine, s, "@dave"));
  EXPECT_EQ(added_events("@dave"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(broken_event());
}

TEST_F(ChangeReactions, ANewOwnDeviceIsSentTheOwnListAndABotAnnouncesNothing) {
  {
    auto db = shared->db();
    ASSERT_TRUE(own_devices::change(*db, own_devices::signer_of(engine->crypto()),
                                    own_devices::Change{}, 1000));
  }
  const std::size_t before = outbox_rows();
  add_device(kUser, 7, 0x50);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  EXPECT_EQ(outbox_rows(), before + 1);
  EXPECT_TRUE(engine->outbox_due());
  EXPECT_EQ(added_events(kUser), (std::vector<std::uint32_t>{7}));
}

class BotChangeReactions : public ChangeReactions {
 protected:
  void SetUp() override {
    auto store = store::Store::open(dir.path() / "bot.db", messenger::test::store_key());
    ASSERT_TRUE(store);
    MessengerConfig config;
    config.data_dir = dir.path();
    config.user_id = kUser;
    config.device_id = kDevice;
    engine.emplace(make_engine(std::make_shared<Shared>(std::move(config), std::move(*store),
                                                        Timings{}, &clock, true)));
    shared->listen([this](Event e) { events.push_back(std::move(e)); });
  }
};

TEST_F(BotChangeReactions, DoNothing) {
  add_device("@bob", 1, 0x10);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, "@bob"));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(stored("@bob"));
}

}  // namespace
}  // namespace orlind::messenger::devices
