// A block or unblock that another own device reports changes the stored block list; a peer
// cannot change it.
#include "inbound/fixture.h"
#include "messenger/records/safety/block_list.h"
#include "proto/conversation.h"

namespace orlind::messenger::inbound::test {
namespace {

// Delivers chat state syncs from a peer and from a second device of alice, then compares the
// ChatChanged events with the stored block list. Each step builds on the list left by the one
// before, so the order of the deliveries matters.
class BlockSyncTest : public Fixture {
 protected:
  void SetUp() override {
    know(two_, true);
    open_session(two_);
  }

  static v1::Content block(const std::string& chat, bool blocked) {
    v1::Content c;
    c.set_version(1);
    auto* s = c.mutable_chat_state_sync();
    *s->mutable_conversation() = proto::conversation_for_chat(chat);
    s->set_blocked(blocked);
    return c;
  }
  std::vector<Event> from(Peer& who, const v1::Content& c) {
    auto r = deliver(seal(who, c), ++seq_);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<Event>{});
  }
  static int changed(const std::vector<Event>& list, const std::string& chat) {
    int n = 0;
    for (const auto& e : list)
      if (const auto* c = std::get_if<events::ChatChanged>(&e)) n += c->chat_id == chat;
    return n;
  }
  bool blocked(const std::string& user) {
    auto db = shared_->db();
    // A failed lookup reads as not blocked.
    return safety::is_blocked(*db, user).value_or(false);
  }

  // Sharing the user id "alice" under another device id is what makes this sender an own device
  // rather than a peer.
  Peer two_{account::DeviceCrypto::create("alice", 2), std::nullopt};
  std::uint64_t seq_ = 0;
};

TEST_F(BlockSyncTest, OwnDevicesBlockAndUnblockPeersCannot) {
  EXPECT_EQ(changed(from(bob_, block("bob", true)), "bob"), 0);
  EXPECT_FALSE(blocked("bob"));

  EXPECT_EQ(changed(from(two_, block("bob", true)), "bob"), 1);
  EXPECT_TRUE(blocked("bob"));
  // Repeating a block leaves the list unchanged, so no event is raised.
  EXPECT_EQ(changed(from(two_, block("bob", true)), "bob"), 0);  // already so

  EXPECT_EQ(changed(from(two_, block("bob", false)), "bob"), 1);
  EXPECT_FALSE(blocked("bob"));

  // A group chat id never enters the user block list, yet from() still expects its delivery to
  // succeed.
  const std::string group = "g:" + std::string(32, 'c');
  from(two_, block(group, true));
  EXPECT_FALSE(blocked(group));
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
