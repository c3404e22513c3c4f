// The stash replay over a real store: what may be accepted now goes back to the pipeline in
// the service's order, a deleted-for-everyone message and its deletion are never shown, and
// what still cannot be accepted stays.
#include "messenger/pipelines/inbound/stash_replay.h"

#include <gtest/gtest.h>

#include "messenger/engine_fakes.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/records/groups/group_stash.h"
#include "store/tables.h"

namespace orlind::messenger::restore_engine {
namespace {

using group_stash::Stashed;

// Runs replay_group_stash over the engine test's store and compares what reached the pipeline with
// what is still stashed. Each test saves entries through stash(), sets the fixture's fields, calls
// replay() and reads the rest back with left(). The ports are lambdas over those fields, so
// membership, trust, known keys and a pipeline failure can change between two replays of one test.
// A replay clears due, so a second one does nothing until the test raises the flag again.
const std::string kGroupChat = "g:" + std::string(32, 'a');

std::string chat_text(const std::string& id) {
  v1::Content c;
  c.mutable_chat_message()->set_message_id(id);
  c.mutable_chat_message()->mutable_text()->set_text("text " + id);
  return c.SerializeAsString();
}
std::string deletion(const std::string& id, bool for_everyone) {
  v1::Content c;
  c.mutable_delete_()->set_message_id(id);
  c.mutable_delete_()->set_for_everyone(for_everyone);
  return c.SerializeAsString();
}

class StashReplayTest : public messenger::test::EngineTest {
 protected:
  void SetUp() override { shared = make_shared_state(); }
  // The times follow from seq: 5 gives "env-5" and server time 1005, and the deliver port checks
  // that relation. The entry is stashed now, so a test ages it by subtracting from stashed_ms.
  Stashed entry(std::string chat, std::string user, std::uint64_t seq, std::string content) {
    Stashed s;
    s.chat = std::move(chat);
    s.user = std::move(user);
    s.device = 2;
    s.identity_key = std::string(32, 'i');
    s.envelope_id = "env-" + std::to_string(seq);
    s.seq = seq;
    s.server_time_ms = 1000 + static_cast<std::int64_t>(seq);
    s.content = std::move(content);
    s.stashed_ms = shared->now_ms();
    return s;
  }
  // Saving replaces the whole stored list: in the failure test entry 2 still waits when 3 and 4
  // are stashed, yet only 4 is left at the end. The method returns void because ASSERT_TRUE leaves
  // it with a plain return.
  void stash(const std::vector<Stashed>& entries) {
    auto db = shared->db();
    ASSERT_TRUE(group_stash::save(*db, entries));
  }
  std::vector<std::uint64_t> left() {
    auto db = shared->db();
    std::vector<std::uint64_t> out;
    // Kept in a local because the loop refers into it and it must outlive the iteration.
    auto loaded = group_stash::load(*db);
    for (const auto& e : loaded.value()) out.push_back(e.seq);
    return out;
  }
  std::expected<void, EngineError> replay() {
    StashPorts ports;
    // Membership depends on the user alone, whatever the chat. kUser is in the default set, so its
    // own entries pass here too.
    ports.is_member = [this](store::Store&, std::string_view, std::string_view user)
        -> std::expected<bool, store::StoreError> { return members.contains(std::string(user)); };
    ports.own_sender_trusted = [this](std::uint32_t, std::span<const std::uint8_t>)
        -> std::expected<bool, EngineError> { return own_trusted; };
    // Stands in for the pipeline. The envelope must come rebuilt for this device and without
    // ciphertext, because the content travels beside it already decoded.
    ports.deliver = [this](v1::Envelope e, std::uint64_t seq, std::int64_t time, v1::Content c)
        -> std::expected<std::vector<Event>, EngineError> {
      EXPECT_EQ(e.recipient().user_id(), kUser);
      EXPECT_EQ(e.recipient().device_id(), kDevice);
      EXPECT_TRUE(e.ciphertext().empty());
      EXPECT_EQ(time, 1000 + static_cast<std::int64_t>(seq));
      // No entry uses seq 0, so the default fail_at refuses nothing. A refused entry is not
      // recorded in delivered.
      if (seq == fail_at) return std::unexpected(EngineError::protocol_error("refused"));
      delivered.push_back(seq);
      contents.push_back(c.body_case());
      return std::vector<Event>{};
    };
    ports.own_device_key = [this](std::uint32_t device, std::span<const std::uint8_t>)
        -> std::expected<std::vector<std::uint8_t>, EngineError> {
      // An empty key means the device is not bound. The contains check keeps operator[] from
      // adding the device to the map.
      return known_keys.contains(device) ? known_keys[device] : std::vector<std::uint8_t>{};
    };
    ports.line_base = [](std::int64_t now_ms) { return now_ms; };
    // The same fill as the first device in the list that the expiry test saves, so that list
    // includes this device.
    ports.own_ed25519.assign(32, 0xee);
    ports.view = [](store::Store&, store::StoredMessage row)
        -> std::expected<MessageView, store::StoreError> {
      return MessageView{row.id, row.peer, nullptr};
    };
    return replay_group_stash(*shared, SenderDevice{kUser, kDevice, {}}, due, ports);
  }
  // Notices about own devices are written to the user's chat with themselves, hence kUser as the
  // peer.
  std::vector<store::StoredMessage> own_chat_lines() {
    auto db = shared->db();
    auto page = store::messages(*db).page(kUser, store::SubFilter::any(), std::nullopt, 50);
    return page.value();
  }

  bool due = true;
  bool own_trusted = true;
  std::uint64_t fail_at = 0;
  std::set<std::string> members{kUser, "bob"};
  std::vector<std::uint64_t> delivered;
  std::vector<int> contents;
  std::map<std::uint32_t, std::vector<std::uint8_t>> known_keys;
};

TEST_F(StashReplayTest, AcceptableEntriesGoBackInServiceOrderAndTheRestStays) {
  auto expired = entry(kGroupChat, "bob", 1, chat_text(std::string(16, 'x')));
  // An age equal to the limit already counts as expired: entry 1 is neither delivered nor left.
  expired.stashed_ms -= group_stash::kMaxAgeMs;
  // Saved as 7, 6, 5 so that delivery as 5, 7, 8, 9 shows sorting by seq, not by insertion.
  stash({entry(kGroupChat, "bob", 7, chat_text(std::string(16, '7'))),
         entry(kGroupChat, "carol", 6, chat_text(std::string(16, '6'))),  // not a member
         entry(kGroupChat, "bob", 5, chat_text(std::string(16, '5'))),
         entry("own:" + std::string(kUser), kUser, 8, chat_text(std::string(16, '8'))),
         entry(kGroupChat, "bob", 9, deletion(std::string(16, '5'), false)),
         entry(kGroupChat, "bob", 4, "\xff\xff"),  // does not decode
         expired});
  ASSERT_TRUE(replay());
  // The flag clears although entry 6 still waits; a waiting entry alone does not keep the replay
  // due.
  EXPECT_FALSE(due);
  EXPECT_EQ(delivered, std::vector<std::uint64_t>({5, 7, 8, 9}))
      << "a deletion that is not for everyone is replayed like any post";
  EXPECT_EQ(left(), std::vector<std::uint64_t>({6}));

  // Nothing runs while the flag is clear.
  delivered.clear();
  // Carol's entry would now be accepted, so an empty result can only come from the clear flag.
  members.insert("carol");
  ASSERT_TRUE(replay());
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(left(), std::vector<std::uint64_t>({6}));
}

TEST_F(StashReplayTest, AMessageDeletedForEveryoneAndItsDeletionAreNeverShown) {
  // Entries 3 and 4 share sender and message id, so both vanish. Entry 5 names Bob's message 'n'
  // but comes from kUser: it leaves the stash undelivered, and 6 is shown.
  stash({entry(kGroupChat, "bob", 3, chat_text(std::string(16, 'm'))),
         entry(kGroupChat, "bob", 4, deletion(std::string(16, 'm'), true)),
         // Another sender cannot delete Bob's message.
         entry(kGroupChat, kUser, 5, deletion(std::string(16, 'n'), true)),
         entry(kGroupChat, "bob", 6, chat_text(std::string(16, 'n')))});
  ASSERT_TRUE(replay());
  EXPECT_EQ(delivered, std::vector<std::uint64_t>({6}));
  EXPECT_TRUE(left().empty());
}

TEST_F(StashReplayTest, AnUntrustedOwnDeviceWaitsAndAFailureOfThePipelineStops) {
  own_trusted = false;
  stash({entry("own:" + std::string(kUser), kUser, 2, chat_text(std::string(16, 'o')))});
  ASSERT_TRUE(replay());
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(left(), std::vector<std::uint64_t>({2}));

  // The pipeline's error ends the step: the entry in hand has left the stash (the pipeline
  // stashes again what it cannot take), the ones after it wait for the next replay.
  stash({entry(kGroupChat, "bob", 3, chat_text(std::string(16, '3'))),
         entry(kGroupChat, "bob", 4, chat_text(std::string(16, '4')))});
  // Trust is still off, but both new entries are from Bob in a group, so it does not hold them
  // back.
  fail_at = 3;
  due = true;
  auto r = replay();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "protocol: refused");
  EXPECT_EQ(left(), std::vector<std::uint64_t>({4}));
}

TEST_F(StashReplayTest, AnOwnDeviceWhosePostsExpiredUnacceptedLeavesOneLineADayUnlessBound) {
  std::vector<Event> seen;
  shared->listen([&](const Event& e) { seen.push_back(e); });
  const std::string own = "own:" + std::string(kUser);
  // Entries of one device share an identity key, while the message id changes with seq: seq 1
  // gives sixteen 'b'. Several expired posts thus point to one device.
  auto aged = [&](std::uint32_t device, std::uint64_t seq, std::int64_t age) {
    auto e = entry(own, kUser, seq, chat_text(std::string(16, static_cast<char>('a' + seq))));
    e.device = device;
    e.identity_key = std::string(32, static_cast<char>('0' + device));
    e.stashed_ms -= age;
    return e;
  };
  // Device 4 was bound meanwhile; device 2 never was; a group entry expires silently.
  known_keys[4] = std::vector<std::uint8_t>(32, 0x44);
  {
    auto db = shared->db();
    v1::OwnDevices list;
    list.set_format(1);
    // 0xee is this device's key and 0x44 the one known for device 4. Device 2 has no key in
    // known_keys, so its expiry is the one reported.
    for (std::uint8_t b : {0xee, 0x44}) {
      auto* d = list.add_devices();
      d->set_ed25519(std::string(32, static_cast<char>(b)));
    }
    ASSERT_TRUE(own_devices::save(*db, list));
  }
  auto group = entry(kGroupChat, "bob", 9, chat_text(std::string(16, 'g')));
  group.stashed_ms -= group_stash::kMaxAgeMs;
  // Seqs 1 and 2 are at and past the limit, and together leave one line. Seq 5 is one millisecond
  // short of it.
  stash({aged(2, 1, group_stash::kMaxOwnAgeMs), aged(2, 2, group_stash::kMaxOwnAgeMs + 5),
         aged(4, 3, group_stash::kMaxOwnAgeMs), aged(2, 5, group_stash::kMaxOwnAgeMs - 1), group});
  // Without this the young entry 5 would be delivered instead of waiting.
  own_trusted = false;
  ASSERT_TRUE(replay());
  EXPECT_EQ(left(), std::vector<std::uint64_t>({5})) << "the young entry still waits";
  auto lines = own_chat_lines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].notice);
  EXPECT_EQ(lines[0].notice->kind, devices::kDeviceRejectedNotice);
  EXPECT_EQ(lines[0].notice->device_id, 2u);
  EXPECT_EQ(lines[0].notice->actor, kUser);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<events::MessageAdded>(seen[0]));
  ASSERT_TRUE(std::holds_alternative<events::ChatChanged>(seen[1]));
  EXPECT_EQ(std::get<events::ChatChanged>(seen[1]).chat_id, kUser);

  // Another expiry of the same device on the same day writes and tells nothing new.
  seen.clear();
  // A new seq and message id from device 2, so the single line is kept per device and day, not per
  // message.
  stash({aged(2, 6, group_stash::kMaxOwnAgeMs)});
  due = true;
  ASSERT_TRUE(replay());
  EXPECT_EQ(own_chat_lines().size(), 1u);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(left().empty());
}

}  // namespace
}  // namespace orlind::messenger::restore_engine
