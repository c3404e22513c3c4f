#include <gtest/gtest.h>

#include "fixture.h"
#include "messenger/inbound/legacy_group.h"
#include "legacy_groups.pb.h"
#include "messenger/groups/legacy_record.h"

namespace orlind::messenger::inbound::test {
namespace {

class LegacyGroupIntake : public Fixture {
 protected:
  const std::string gid = std::string(16, '\x61');

  // Version `v` of a group owned by bob, signed by bob's device.
  v1::Content update(std::uint64_t v, const std::vector<std::string>& members) {
    v1::GroupState s;
    s.set_group_id(gid);
    s.set_version(v);
    s.set_name("crew");
    s.set_actor_user_id("bob");
    s.set_actor_device_id(7);
    const auto& k = bob_.crypto.ed25519_key().bytes;
    s.set_actor_ed25519(std::string(k.begin(), k.end()));
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto* m = s.add_members();
      m->set_user_id(members[i]);
      m->set_role(i == 0 ? 2 : 0);
    }
    auto* c = s.add_changes();
    c->set_kind(1);
    const std::string msg = "vexon/group-state/v1" + s.SerializeAsString();
    auto sig = bob_.crypto.sign(
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
    v1::Content content;
    content.set_version(1);
    auto* u = content.mutable_group_info_update();
    u->set_group_id(gid);
    u->set_signed_state(s.SerializeAsString());
    u->set_signature(std::string(sig.begin(), sig.end()));
    return content;
  }

  std::optional<groups::Group> stored() {
    auto db = shared_->db();
    auto g = groups::Group::load(*db, groups::chat_id(gid));
    return g ? std::move(*g) : std::nullopt;
  }
};

TEST_F(LegacyGroupIntake, ASignedStateFromAConfirmedDeviceIsTakenAndAnnounced) {
  auto events = deliver(seal(bob_, update(1, {"bob", "alice", "carol"})), 1);
  ASSERT_TRUE(events);
  EXPECT_EQ(events_of<events::GroupChanged>(*events), 1);
  EXPECT_EQ(events_of<events::MessageAdded>(*events), 1);
  auto g = stored();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->state.version(), 1u);
  // bob and carol are known by id only: a profile request to each is queued in the same
  // transaction, and not again for the next state.
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 2);

  // A state whose signature does not hold changes nothing.
  auto bad = update(2, {"bob", "alice"});
  (*bad.mutable_group_info_update()->mutable_signature())[0] ^= 1;
  events = deliver(seal(bob_, bad), 2);
  ASSERT_TRUE(events);
  EXPECT_EQ(events_of<events::GroupChanged>(*events), 0);
  EXPECT_EQ(stored()->state.version(), 1u);
  // A good next state is taken; its members were asked for profiles already.
  events = deliver(seal(bob_, update(2, {"bob", "alice", "carol"})), 3);
  ASSERT_TRUE(events);
  EXPECT_EQ(events_of<events::GroupChanged>(*events), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 2);
}

TEST_F(LegacyGroupIntake, ActorKeysAreJudgedByTheStoredDevices) {
  EXPECT_EQ(actor_key_status(*senders_, update(1, {"bob"}).group_info_update().signed_state()), 0);
  know_bob(false);
  {
    auto state = update(1, {"carol", "alice", "bob"}).group_info_update().signed_state();
    EXPECT_EQ(actor_key_status(*senders_, state), 1);
    v1::GroupState other;
    other.ParseFromString(state);
    other.set_actor_ed25519(std::string(32, 'x'));
    EXPECT_EQ(actor_key_status(*senders_, other.SerializeAsString()), 2);
    EXPECT_EQ(actor_key_status(*senders_, "\xff garbage"), 2);
  }
}

TEST_F(LegacyGroupIntake, AJoinRequestWithTheInviteIsAdmittedByAnAdmin) {
  // alice owns the group and its invite.
  v1::GroupState s;
  s.set_group_id(gid);
  s.set_version(3);
  s.set_name("crew");
  s.set_invite_id("inv");
  s.set_invite_key(std::string(32, 'q'));
  s.set_invite_owner_user_id("alice");
  auto* m = s.add_members();
  m->set_user_id("alice");
  m->set_role(2);
  {
    const std::string b = s.SerializeAsString();
    groups::Group g{groups::chat_id(gid), {groups::RowBytes(b.begin(), b.end()), std::nullopt, false, {}, {}}, s};
    auto db = shared_->db();
    ASSERT_TRUE(g.save(*db));
  }
  v1::Content c;
  c.set_version(1);
  auto* r = c.mutable_group_join_request();
  r->set_group_id(gid);
  r->set_invite_id("inv");
  r->set_invite_key(std::string(31, 'q'));
  auto events = deliver(seal(bob_, c), 1);
  ASSERT_TRUE(events);
  EXPECT_EQ(stored()->state.version(), 3u);  // a short key is refused

  r->set_invite_key(std::string(32, 'q'));
  events = deliver(seal(bob_, c), 2);
  ASSERT_TRUE(events);
  EXPECT_EQ(events_of<events::GroupChanged>(*events), 1);
  auto g = stored();
  EXPECT_EQ(g->state.version(), 4u);
  EXPECT_EQ(g->member_ids(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 1);
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
