// Held events of unconfirmed senders: holding, replay on confirmation, refusal.
#include "inbound/fixture.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

class HeldTest : public Fixture {
 protected:
  HeldTest() {
    know_bob(false);
    senders_->on_sync = [this](const std::string&) {
      if (confirm_on_sync) know_bob(true);
    };
  }
  std::expected<void, EngineError> gate(const v1::InboxEvent& e) { return held_->on_event(*this, e); }
  // A message in the direct chat with bob, so that refusals write their line there.
  void message_in_bobs_chat() {
    store::StoredMessage earlier;
    earlier.id = util::Uuid::v4().to_string();
    earlier.peer = "bob";
    earlier.text = "before";
    auto db = shared_->db();
    ASSERT_TRUE(store::messages(*db).insert(earlier).has_value());
  }
  bool confirm_on_sync = true;
};

TEST_F(HeldTest, AnUnconfirmedSendersEventIsHeldAndReleasedOnConfirmation) {
  ASSERT_TRUE(gate(event_of(seal(bob_, text("one", std::string(16, '1'))), 10)).has_value());
  ASSERT_TRUE(gate(event_of(seal(bob_, text("two", std::string(16, '2'))), 11)).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 2);
  EXPECT_EQ(acks, (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(stored_last_seq(), 11u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  EXPECT_EQ(held_->held_counts().at("bob"), 2u);
  // The same seq again is not held twice.
  ASSERT_TRUE(gate(event_of(seal(bob_, text("dup")), 11)).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 2);

  ASSERT_TRUE(held_->held_step(*this).has_value());
  EXPECT_EQ(senders_->syncs, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);
  EXPECT_EQ(events_of<events::MessageAdded>(emitted), 2);
  // Replays are not acknowledged again and leave last_seq where it was.
  EXPECT_EQ(acks.size(), 2u);
  EXPECT_EQ(stored_last_seq(), 11u);
  EXPECT_TRUE(held_->held_counts().empty());
}

TEST_F(HeldTest, AnUnknownDeviceIsRefusedWithOneLineAndRemembered) {
  confirm_on_sync = false;
  message_in_bobs_chat();
  for (std::uint64_t s = 20; s < 23; ++s)
    ASSERT_TRUE(gate(event_of(seal(bob_, text("x", std::string(16, char(s)))), s)).has_value());
  ASSERT_TRUE(held_->held_step(*this).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);  // the earlier one and one line
  EXPECT_EQ(held_->confirm_failures().at("bob"), 1u);
  // Refused lately: the next sequenced event is refused at once, acknowledged, not held.
  ASSERT_TRUE(gate(event_of(seal(bob_, text("again")), 30)).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 0);
  EXPECT_EQ(acks.back(), 30u);
  EXPECT_EQ(stored_last_seq(), 30u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);
}

TEST_F(HeldTest, MadeUpDevicesOfASenderLeaveOneLineHoweverManyAreClaimed) {
  confirm_on_sync = false;
  message_in_bobs_chat();
  // Forty envelopes, each claiming a device bob's list does not name: more than are held for
  // one sender, so some are refused at once and the rest on confirmation.
  std::uint64_t seq = 40;
  for (std::uint32_t d = 100; d < 140; ++d) {
    auto env = seal(bob_, text("x", std::string(16, char(d))));
    env.mutable_sender()->set_device_id(d);
    ASSERT_TRUE(gate(event_of(std::move(env), seq++)).has_value());
  }
  // Bob's listed device, not confirmed, is a real device of his: its own line.
  ASSERT_TRUE(gate(event_of(seal(bob_, text("y", std::string(16, 'y'))), seq++)).has_value());
  ASSERT_TRUE(held_->held_step(*this).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 3);  // the earlier one and two lines
}

TEST_F(HeldTest, ThirtyTwoHeldRowsPerSenderAtMost) {
  for (std::uint64_t s = 1; s <= 33; ++s)
    ASSERT_TRUE(gate(event_of(seal(bob_, text("x")), s)).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 32);
  EXPECT_EQ(acks.size(), 33u);
  EXPECT_EQ(stored_last_seq(), 33u);
}

TEST_F(HeldTest, StaleRowsAreRefusedAfterADayAndEventsWithoutSeqAgeOut) {
  confirm_on_sync = false;
  ASSERT_TRUE(gate(event_of(seal(bob_, text("old")), 5)).has_value());
  ASSERT_TRUE(gate(event_of(seal(bob_, text("live")), 0)).has_value());
  EXPECT_EQ(held_->pending_live(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 1);
  clock_.advance(std::chrono::hours(24) + std::chrono::milliseconds(1));
  // The confirmation waits behind its back-off; only the sweep acts.
  held_->schedule_confirm(*this, "bob");
  ASSERT_TRUE(held_->held_step(*this).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 0);
}

TEST_F(HeldTest, RowsThatDoNotOpenAreDeletedWhenRead) {
  ASSERT_TRUE(gate(event_of(seal(bob_, text("kept")), 10)).has_value());
  {
    auto db = shared_->db();
    ASSERT_TRUE(db->connection().exec("INSERT INTO held (seq, data) VALUES (11, X'01')"));
  }
  Held restarted(*intake_);
  ASSERT_TRUE(restarted.start(*this).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM held"), 1);
  EXPECT_EQ(count("SELECT MAX(seq) FROM held"), 10);
  EXPECT_EQ(restarted.held_counts().at("bob"), 1u);
}

TEST_F(HeldTest, HeldRowsThatDoNotDecodeAreRefusedNotReplayed) {
  EXPECT_FALSE(unwrap(std::vector<std::uint8_t>{1, 2, 3}));
  std::vector<std::uint8_t> junk(8, 0);
  junk.push_back(0xff);
  EXPECT_FALSE(unwrap(junk));
  v1::InboxEvent e;
  e.set_seq(4);
  const std::string bytes = e.SerializeAsString();
  std::vector<std::uint8_t> good(8, 0);
  good.insert(good.end(), bytes.begin(), bytes.end());
  auto back = unwrap(good);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->second.seq(), 4u);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
