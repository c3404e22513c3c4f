// The engine's own-device step releases held copies: after every change of the signed
// list, and on its slow upkeep at most once per interval; a store failure keeps every copy
// and the release is tried again on the next pass. Each change of the list also sends the
// first-generation groups' current states to the account's other devices, and a merged
// list that was left unsigned is signed and sent.
#include "messenger/pipelines/devices/own_upkeep.h"

#include <gtest/gtest.h>

#include "devices/legacy_groups.h"
#include "messenger/engine_fakes.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_engine.h"
#include "messenger/pipelines/devices/own_hold.h"
#include "store/tables.h"

namespace orlind::messenger::own_devices {
namespace {

using messenger::test::EngineTest;
using Bytes = std::vector<std::uint8_t>;

const Bytes kLaptop(32, 0x42);
const Bytes kTablet(32, 0x43);

class OwnUpkeep : public EngineTest {
 protected:
  void SetUp() override {
    engine.emplace(make_engine(nullptr, [&](EngineParts& p) { devices::install(p, layer); }));
    const Bytes content{1, 2, 3};
    std::vector<own_hold::Held> copies{{2, kLaptop, Bytes(16, 1), content, shared->now_ms()},
                                       {3, kTablet, Bytes(16, 2), content, shared->now_ms()}};
    auto db = shared->db();
    ASSERT_TRUE(own_hold::push(*db, copies, shared->now_ms()));
  }
  void bind(const Bytes& key, std::uint32_t id) {
    v1::OwnDevice d;
    d.set_device_id(id);
    d.set_ed25519(std::string(key.begin(), key.end()));
    auto db = shared->db();
    ASSERT_TRUE(change(*db, signer_of(engine->crypto()), Change{.add = d}, shared->now_ms()));
  }
  std::vector<store::OutboxItem> queued() {
    std::vector<store::OutboxItem> out;
    auto db = shared->db();
    std::int64_t cursor = 0;
    while (auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor)) {
      if (!*e) break;
      cursor = (*e)->n;
      out.push_back((*e)->item);
    }
    return out;
  }
  // Outbox rows restricted to one own device: the released copies.
  std::vector<Bytes> released() {
    std::vector<Bytes> out;
    for (const auto& item : queued()) {
      if (item.own_keys.size() != 1) continue;
      EXPECT_EQ(item.peer_user_id, kUser);
      EXPECT_EQ(item.content, (Bytes{1, 2, 3}));
      out.push_back(item.own_keys[0]);
    }
    return out;
  }
  std::size_t held() {
    auto db = shared->db();
    return own_hold::load(*db)->size();
  }
  std::expected<void, EngineError> step() { return own_devices_step(*engine, *layer); }

  std::shared_ptr<devices::DeviceLayer> layer = std::make_shared<devices::DeviceLayer>();
  std::optional<Engine> engine;
};

TEST_F(OwnUpkeep, EachChangeOfTheListSendsTheGroupsStatesToOwnDevices) {
  std::string chat;
  {
    auto db = shared->db();
    chat = devices::testing::legacy_group(*db, 'a', {"@o", kUser});
  }
  auto sent = [&] { return devices::testing::states_to_own(*shared->db(), kUser).size(); };
  // The one-time hand-over at start found no group; an unchanged list sends nothing.
  ASSERT_TRUE(step());
  EXPECT_EQ(sent(), 0u);

  bind(kLaptop, 2);
  engine->mark_own_list_changed();
  engine->set_outbox_due(false);
  ASSERT_TRUE(step());
  EXPECT_EQ(devices::testing::states_to_own(*shared->db(), kUser), std::vector<std::string>{chat});
  EXPECT_TRUE(engine->outbox_due());
  ASSERT_TRUE(step());
  EXPECT_EQ(sent(), 1u) << "the flag was taken";

  bind(kTablet, 3);
  engine->mark_own_list_changed();
  ASSERT_TRUE(step());
  EXPECT_EQ(sent(), 2u) << "a later device learns the group too";
}

TEST_F(OwnUpkeep, ACopyGoesOutOnceItsDeviceIsBound) {
  ASSERT_TRUE(step());  // nothing is bound yet
  EXPECT_TRUE(released().empty());
  EXPECT_EQ(held(), 2u);

  bind(kLaptop, 2);
  engine->mark_own_list_changed();
  engine->set_outbox_due(false);
  ASSERT_TRUE(step());
  EXPECT_EQ(released(), std::vector<Bytes>{kLaptop});
  EXPECT_TRUE(engine->outbox_due());
  EXPECT_EQ(held(), 1u);  // the tablet's copy waits

  // The flag was taken: a second pass releases nothing more.
  ASSERT_TRUE(step());
  EXPECT_EQ(released().size(), 1u);
}

TEST_F(OwnUpkeep, TheSlowUpkeepReleasesAtMostOncePerInterval) {
  ASSERT_TRUE(step());  // the first pass starts the interval
  bind(kTablet, 3);     // bound by a path that set no flag
  clock.advance(shared->timings().own_step_interval - std::chrono::seconds(1));
  ASSERT_TRUE(step());
  EXPECT_TRUE(released().empty());
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(step());
  EXPECT_EQ(released(), std::vector<Bytes>{kTablet});
  EXPECT_EQ(held(), 1u);
}

TEST_F(OwnUpkeep, AStoreFailureKeepsEveryCopy) {
  bind(kLaptop, 2);
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection()
                    .prepare("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN "
                             "SELECT RAISE(ABORT, 'full'); END")
                    ->run());
  }
  engine->mark_own_list_changed();
  EXPECT_FALSE(step());
  EXPECT_EQ(held(), 2u);
  EXPECT_TRUE(released().empty());

  // The next pass tries again.
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().prepare("DROP TRIGGER no_outbox")->run());
  }
  ASSERT_TRUE(step());
  EXPECT_EQ(released(), std::vector<Bytes>{kLaptop});
  EXPECT_EQ(held(), 1u);
}

TEST_F(OwnUpkeep, AMergedListLeftUnsignedIsSignedAndSentOnALaterPass) {
  bind(kLaptop, 2);
  // Outbox rows that carry the list to the account's other devices.
  auto outbox_rows = [&] {
    int n = 0;
    for (const auto& item : queued()) {
      v1::Content c;
      n += c.ParseFromArray(item.content.data(), static_cast<int>(item.content.size())) &&
           c.has_own_devices();
    }
    return n;
  };
  const auto rows_before = outbox_rows();
  {
    // A merge as a received list leaves it, unsigned, while the outbox cannot take its
    // message: the signing after that envelope's commit failed.
    auto db = shared->db();
    auto merged = **load(*db);
    set_serial(merged, 5);
    merged.clear_signature();
    ASSERT_TRUE(save(*db, merged));
    ASSERT_TRUE(db->connection()
                    .prepare("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN "
                             "SELECT RAISE(ABORT, 'full'); END")
                    ->run());
  }
  engine->mark_own_resign_due();
  EXPECT_FALSE(step());
  {
    auto db = shared->db();
    EXPECT_TRUE((*load(*db))->signature().empty());
    ASSERT_TRUE(db->connection().prepare("DROP TRIGGER no_outbox")->run());
  }

  // The next pass signs it as this device with the next serial and queues it once.
  engine->set_outbox_due(false);
  ASSERT_TRUE(step());
  std::optional<v1::OwnDevices> signed_list;
  {
    auto db = shared->db();
    signed_list = *load(*db);
  }
  ASSERT_TRUE(signed_list);
  EXPECT_EQ(serial_of(*signed_list), 6u);
  EXPECT_TRUE(well_formed(kUser, *signed_list));
  EXPECT_EQ(signed_list->devices_size(), 2);
  EXPECT_EQ(outbox_rows(), rows_before + 1);
  EXPECT_TRUE(engine->outbox_due());
  ASSERT_TRUE(step());
  EXPECT_EQ(outbox_rows(), rows_before + 1);
}

}  // namespace
}  // namespace orlind::messenger::own_devices
