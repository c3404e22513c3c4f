// The signed own-device list at messenger start: built once from the account's trusted
// devices, announced again on later starts, and all or nothing when the store fails.
#include "messenger/pipelines/devices/own_setup.h"

#include <gtest/gtest.h>

#include "devices/support.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_engine.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "proto/codec.h"
#include "store/tables.h"

namespace orlind::messenger::own_devices {
namespace {

using devices::DeviceRecord;
using devices::UserRecord;

// The key byte fills the whole Ed25519 key and the Curve25519 key gets the next value: 0x22 gives
// 32 bytes of 0x23 there, so a mix-up of the two shows. Only the Ed25519 length follows key_size.
DeviceRecord device(std::uint32_t id, std::uint8_t key, std::size_t key_size, bool settled,
                    bool announced) {
  DeviceRecord d;
  d.device_id = id;
  d.curve25519.assign(32, static_cast<std::uint8_t>(key + 1));
  d.ed25519.assign(key_size, key);
  d.settled = settled;
  d.announced = announced;
  return d;
}

class OwnSetUp : public ::testing::Test {
 protected:
  // Devices 3, 4 and 5 each fail a single condition, so a wrong entry in the built list points at
  // the check that let it in. Device 1 carries filler keys here, while the tests expect the list
  // to hold the real key from world.crypto.
  void SetUp() override {
    UserRecord me;
    me.user_id = "@me";
    me.devices = {device(1, 0x11, 32, true, true),    // this device
                  device(2, 0x22, 32, true, true),    // trusted: joins the list
                  device(3, 0x33, 32, true, false),   // not announced yet
                  device(4, 0x44, 31, true, true),    // no usable key
                  device(5, 0x55, 32, false, true)};  // not settled
    auto db = world.shared->db();
    ASSERT_TRUE(devices::write_user(*db, me));
  }
  // The result is true when the stored list was announced and false when it was only built or
  // there was nothing to announce.
  std::expected<bool, store::StoreError> set_up() {
    auto db = world.shared->db();
    return set_up_at_start(*db, signer_of(world.crypto), world.shared->now_ms());
  }
  std::size_t outbox_rows() {
    auto db = world.shared->db();
    std::size_t n = 0;
    std::int64_t cursor = 0;
    // The cursor takes the number of the row just read, so the next query moves past it. An empty
    // result ends the walk, and so does a store error, which leaves the count at the rows read so
    // far.
    while (auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor)) {
      if (!*e) break;
      cursor = (*e)->n;
      auto content = proto::decode<v1::Content>(std::span<const std::uint8_t>((*e)->item.content));
      EXPECT_TRUE(content && content->has_own_devices());
      EXPECT_EQ((*e)->item.peer_user_id, "@me");
      ++n;
    }
    return n;
  }
  std::optional<v1::OwnDevices> stored() {
    auto db = world.shared->db();
    // The outer dereference needs the read to succeed; an empty optional then means that no list
    // is stored.
    return *load(*db);
  }
  std::optional<std::string> marker() {
    auto db = world.shared->db();
    auto m = *db->meta(kSetUpMarker);
    if (!m) return std::nullopt;
    return std::string(m->begin(), m->end());
  }

  devices::testing::DeviceWorld world;
};

TEST_F(OwnSetUp, BuildsTheListOnceFromTrustedDevicesThenAnnouncesIt) {
  auto first = set_up();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(*first);
  EXPECT_EQ(marker(), "1");
  auto list = stored();
  ASSERT_TRUE(list);
  EXPECT_TRUE(well_formed("@me", *list));
  ASSERT_EQ(list->devices_size(), 2);
  const auto& own = world.crypto.ed25519_key().bytes;
  EXPECT_EQ(list->devices(0).ed25519(), std::string(own.begin(), own.end()));
  EXPECT_EQ(list->devices(1).ed25519(), std::string(32, '\x22'));
  EXPECT_EQ(serial_of(*list), 2u);  // this device, then one addition
  // The run that builds the list queues nothing, which matches the false it returned.
  EXPECT_EQ(outbox_rows(), 0u);

  // Later starts leave the list alone and announce it to the account's devices.
  auto again = set_up();
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  EXPECT_EQ(serial_of(*stored()), 2u);
  EXPECT_EQ(outbox_rows(), 1u);
}

TEST_F(OwnSetUp, AFreshProfileOrALoneDeviceIsNotAnnounced) {
  {
    auto db = world.shared->db();
    const std::string fresh = "fresh";
    // The marker alone decides that the build is skipped: device 2 would qualify for the list, yet
    // no list appears and so there is nothing to announce.
    ASSERT_TRUE(db->set_meta(kSetUpMarker, crypto::bytes_of(fresh)));
  }
  auto r = set_up();
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(stored());
  EXPECT_EQ(outbox_rows(), 0u);
}

TEST_F(OwnSetUp, AStoreFailureLeavesNeitherListNorMarker) {
  {
    auto db = world.shared->db();
    // The trigger refuses only the marker's row. The key spelled in the SQL has to equal
    // kSetUpMarker, otherwise the trigger never fires and set-up succeeds. With the marker
    // refused, the list must be gone as well, which holds only if both writes share one
    // transaction.
    ASSERT_TRUE(db->connection()
                    .prepare("CREATE TRIGGER no_marker BEFORE INSERT ON meta WHEN "
                             "NEW.k = 'own_devices_v1' BEGIN SELECT RAISE(ABORT, 'full'); END")
                    ->run());
  }
  auto r = set_up();
  ASSERT_FALSE(r);
  EXPECT_FALSE(stored());
  EXPECT_FALSE(marker());
}

}  // namespace
}  // namespace orlind::messenger::own_devices
