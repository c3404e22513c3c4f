// After a merged device list: each newly settled device is announced once and saved, with a
// device-added line in the chats that hear of the user, a verified peer's changed keys break
// the verification and write its line, a new own device is sent the own list, the
// first-generation groups' states and the backup key this device works with (unless it
// confirmed holding that key), an own device off the signed list is warned of, a changed
// identity leaves its line, and a peer without trust and without a new device is left as it
// was. A failed store write keeps nothing.
#include "messenger/pipelines/devices/change_reactions.h"

#include <gtest/gtest.h>

#include <limits>

#include "backup_content.pb.h"
#include "content.pb.h"
#include "devices/legacy_groups.h"
#include "devices/support.h"
#include "messenger/engine_fakes.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/own_changes.h"
#include "messenger/pipelines/devices/own_engine.h"
#include "messenger/records/backup/own_key.h"
#include "messenger/records/backup/shares.h"
#include "store/tables.h"
#include "util/uuid.h"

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
    auto row = store::users(*db).record(user);
    if (!row || !*row) return std::nullopt;
    return UserRecord{};  // present is all these tests ask
  }
  std::size_t outbox_rows() {
    auto db = shared->db();
    std::size_t n = 0;
    std::int64_t cursor = 0;
    for (;;) {
      auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      if (!e || !*e) return n;
      cursor = (*e)->n;
      ++n;
    }
  }
  // The backup key shares in the outbox, in order: the devices each is for, and its key.
  std::vector<std::pair<std::vector<store::Bytes>, std::string>> backup_shares() {
    auto db = shared->db();
    std::vector<std::pair<std::vector<store::Bytes>, std::string>> out;
    std::int64_t cursor = 0;
    for (;;) {
      auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      EXPECT_TRUE(e);
      if (!e || !*e) return out;
      cursor = (*e)->n;
      v1::Content c;
      EXPECT_TRUE(
          c.ParseFromArray((*e)->item.content.data(), static_cast<int>((*e)->item.content.size())));
      if (c.has_backup_key_share())
        out.emplace_back((*e)->item.own_keys, c.backup_key_share().vault());
    }
  }

  // The notice kinds of the chat's lines, oldest first, with their times.
  std::vector<std::pair<int, std::int64_t>> lines(const std::string& chat) {
    auto db = shared->db();
    auto rows = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 50);
    EXPECT_TRUE(rows);
    std::vector<std::pair<int, std::int64_t>> out;
    for (const auto& m : *rows)
      if (m.notice) out.emplace_back(m.notice->kind, m.sent_at);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return out;
  }
  void message_in(const std::string& chat, std::int64_t at_ms) {
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = chat;
    m.text = "hello";
    m.sent_at = at_ms;
    m.status = store::MessageStatus::delivered;
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  // The kinds of the events, in order, as short names.
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (std::holds_alternative<events::MessageAdded>(e)) out.push_back("line");
      if (std::holds_alternative<events::PeerDeviceAdded>(e)) out.push_back("device");
      if (std::holds_alternative<events::ChatChanged>(e)) out.push_back("chat");
      if (std::holds_alternative<events::PeerVerificationBroken>(e)) out.push_back("broken");
      if (std::holds_alternative<events::PeerIdentityChanged>(e)) out.push_back("identity");
    }
    return out;
  }

  std::shared_ptr<DeviceLayer> layer = std::make_shared<DeviceLayer>();
  std::optional<Engine> engine;
  std::vector<Event> events;
};

constexpr int kAdded = kDeviceAddedNotice;
constexpr int kBroken = kVerificationBrokenNotice;
constexpr int kIdentity = kIdentityChangedNotice;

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
  // The chat's last message is dated after the clock: the lines follow it.
  const std::int64_t later = shared->now_ms() + 60'000;
  message_in("@dave", later);
  add_device("@dave", 1, 0x30);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, "@dave"));
  EXPECT_EQ(lines("@dave"), (std::vector<std::pair<int, std::int64_t>>{{kAdded, later + 1}}));
  {
    auto db = shared->db();
    const auto keys = UserRecord::device_keys((*s.user("@dave"))->devices);
    const std::vector<std::uint8_t> digest(32, 7);
    AcceptedKeys accepted;
    auto verified = mark_verified(*db, accepted, "@dave", digest, digest, keys, 1000);
    ASSERT_TRUE(verified && *verified);
  }
  add_device("@dave", 2, 0x40);
  events.clear();
  ASSERT_TRUE(after_device_change(*engine, s, "@dave"));
  EXPECT_EQ(added_events("@dave"), (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(broken_event());
  EXPECT_EQ(trail(), (std::vector<std::string>{"line", "device", "chat", "line", "broken", "chat"}));
  const auto written = lines("@dave");
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[1].first, kAdded);
  EXPECT_EQ(written[2].first, kBroken);

  // The same list again writes and says nothing.
  events.clear();
  ASSERT_TRUE(after_device_change(*engine, s, "@dave"));
  EXPECT_EQ(lines("@dave").size(), 3u);
  EXPECT_TRUE(trail().empty());
}

TEST_F(ChangeReactions, WhileHeldEventsAreReplayedLinesSortBeforeThem) {
  const std::int64_t now = shared->now_ms();
  message_in("@hank", now - 10'000);
  engine->set_replay_cap(now - 5'000);
  add_device("@hank", 1, 0x80);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, "@hank"));
  EXPECT_EQ(lines("@hank"), (std::vector<std::pair<int, std::int64_t>>{{kAdded, now - 5'000}}));
}

TEST(DeviceLines, TheBaseTakesOnlyServiceTimesTheClockWouldTake) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  const std::int64_t now = 1'700'000'000'000;
  struct Case {
    std::int64_t newest;
    std::int64_t base;
  } cases[] = {
      {0, now},          {-5, now},  {kTop, now}, {4'102'444'800'001, now},
      {now - 1'000, now - 999},  // just after the newest event the inbox delivered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newest);
    EXPECT_EQ(line_base(now, std::nullopt, c.newest), c.base);
    EXPECT_EQ(line_base(now, now - 5'000, c.newest), std::min(c.base, now - 5'000));
  }
}

TEST_F(ChangeReactions, AChangedIdentityLeavesOneLineInTheDirectChat) {
  message_in("@erin", shared->now_ms() - 1000);
  add_device("@erin", 1, 0x60);
  DeviceSync s = sync();
  ASSERT_TRUE(peer_identity_changed(*engine, s, "@erin"));
  ASSERT_TRUE(peer_identity_changed(*engine, s, "@erin"));
  EXPECT_EQ(lines("@erin").size(), 1u);
  EXPECT_EQ(lines("@erin")[0].first, kIdentity);
  EXPECT_EQ(trail(), (std::vector<std::string>{"line", "identity", "identity"}));
  EXPECT_TRUE(stored("@erin"));
  // A user without a chat with us hears nothing, and is still saved.
  add_device("@frank", 1, 0x61);
  ASSERT_TRUE(peer_identity_changed(*engine, s, "@frank"));
  EXPECT_TRUE(lines("@frank").empty());
  EXPECT_TRUE(stored("@frank"));
}

TEST_F(ChangeReactions, AFailedLineWriteKeepsNothing) {
  message_in("@gina", shared->now_ms() - 1000);
  add_device("@gina", 1, 0x70);
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection()
                    .prepare("CREATE TRIGGER no_lines BEFORE INSERT ON messages BEGIN "
                             "SELECT RAISE(ABORT, 'full'); END")
                    ->run());
  }
  DeviceSync s = sync();
  EXPECT_FALSE(after_device_change(*engine, s, "@gina"));
  EXPECT_FALSE(peer_identity_changed(*engine, s, "@gina"));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(stored("@gina"));
  EXPECT_TRUE(lines("@gina").empty());
  // The unsaved announcement left the cache with the record.
  auto cached = s.user("@gina");
  ASSERT_TRUE(cached && *cached);
  EXPECT_TRUE((*cached)->devices.empty());
}

TEST_F(ChangeReactions, WhileTheGateIsOnAnOwnDeviceOffTheListIsWarnedOfOnce) {
  shared->own_devices_gate.store(true);
  {
    auto db = shared->db();
    ASSERT_TRUE(own_devices::change(*db, own_devices::signer_of(engine->crypto()),
                                    own_devices::Change{}, 1000));
  }
  add_device(kUser, 7, 0x50);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  // The warning and the announcement name the same device: one line in the own chat.
  EXPECT_EQ(lines(kUser).size(), 1u);
  EXPECT_EQ(lines(kUser)[0].first, kAdded);
  EXPECT_EQ(added_events(kUser), (std::vector<std::uint32_t>{7}));
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  EXPECT_EQ(lines(kUser).size(), 1u);
}

TEST_F(ChangeReactions, ANewOwnDeviceIsSentTheOwnListAndTheGroupsStates) {
  std::string in, out;
  {
    auto db = shared->db();
    ASSERT_TRUE(own_devices::change(*db, own_devices::signer_of(engine->crypto()),
                                    own_devices::Change{}, 1000));
    in = testing::legacy_group(*db, 'a', {"@o", kUser});
    out = testing::legacy_group(*db, 'b', {"@o"});
  }
  const std::size_t before = outbox_rows();
  add_device(kUser, 7, 0x50);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  EXPECT_EQ(outbox_rows(), before + 2) << "the own list and the one group the account is in";
  EXPECT_EQ(testing::states_to_own(*shared->db(), kUser), std::vector<std::string>{in});
  EXPECT_TRUE(engine->outbox_due());
  EXPECT_EQ(added_events(kUser), (std::vector<std::uint32_t>{7}));
  // Nothing newly settled: nothing is sent again.
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  EXPECT_EQ(outbox_rows(), before + 2);
}

TEST_F(ChangeReactions, NewOwnDevicesAreSentTheBackupKeyTheyHaveNotConfirmedOnce) {
  // Without a key of its own this device has nothing to share.
  add_device(kUser, 7, 0x50);
  DeviceSync s = sync();
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  EXPECT_TRUE(backup_shares().empty());

  const backup::RootKey older = backup::RootKey::generate(kUser);
  const backup::RootKey key = backup::RootKey::generate(kUser);
  struct Case {
    std::uint32_t device;
    std::uint8_t fill;
    const backup::RootKey* confirmed;  // the key the device said it holds, if any
    bool sent;
  };
  const Case cases[] = {
      {8, 0x60, nullptr, true},
      {9, 0x70, &older, true},
      {10, 0x80, &key, false},
  };
  {
    auto db = shared->db();
    ASSERT_TRUE(backup_e2e::remember_vault(*db, key));
    for (const Case& c : cases) {
      if (!c.confirmed) continue;
      ASSERT_TRUE(
          backup_e2e::note_held(*db, c.confirmed->id, std::vector<std::uint8_t>(32, c.fill + 1)));
    }
  }
  std::vector<std::vector<std::uint8_t>> addressed;
  for (const Case& c : cases) {
    add_device(kUser, c.device, c.fill);
    if (c.sent) addressed.emplace_back(32, c.fill + 1);
  }
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  const crypto::SecretBytes form = key.encode();
  const auto shares = backup_shares();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].first, addressed);
  EXPECT_EQ(shares[0].second, std::string(form.as_text()));
  EXPECT_TRUE(engine->outbox_due());

  // Another pass over the same devices queues nothing more.
  ASSERT_TRUE(after_device_change(*engine, s, kUser));
  EXPECT_EQ(backup_shares().size(), 1u);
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
    engine.emplace(make_engine(record(std::move(config), std::move(*store), Timings{}, true)));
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
