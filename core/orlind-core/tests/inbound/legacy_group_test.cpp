#include <gtest/gtest.h>

#include "inbound/fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/pipelines/inbound/legacy_group.h"
#include "messenger/pipelines/inbound/signals_ahead.h"
#include "messenger/records/groups/legacy_record.h"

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

// A call made in a new group rings at once; its ring can reach a member before the group's
// state does.
class SignalsAheadOfTheGroup : public LegacyGroupIntake {
 protected:
  void SetUp() override {
    know(dave_, true);
    open_session(dave_);
    neighbours_.stored_members = true;
  }
  std::string chat() const { return groups::chat_id(gid); }
  v1::Content call(std::function<void(v1::GroupCall&)> shape) const {
    v1::Content c;
    c.set_version(1);
    auto* s = c.mutable_call_signal();
    s->set_call_id(std::string(16, 'c'));
    s->mutable_group_call()->set_group_id(gid);
    shape(*s->mutable_group_call());
    return c;
  }
  v1::Content ring() const {
    return call([](v1::GroupCall& g) { g.mutable_ring(); });
  }
  v1::Content join() const {
    return call([](v1::GroupCall& g) { g.mutable_join(); });
  }
  // The group-call signals among `events`, as (sender, whether a ring, sent at).
  std::vector<std::tuple<std::string, bool, std::int64_t>> calls(
      const std::vector<Event>& events) const {
    std::vector<std::tuple<std::string, bool, std::int64_t>> out;
    for (const auto& e : events)
      if (const auto* g = std::get_if<events::GroupCallSignal>(&e)) {
        v1::CallSignal s;
        EXPECT_TRUE(
            s.ParseFromArray(g->signal.signal.data(), static_cast<int>(g->signal.signal.size())));
        EXPECT_EQ(g->chat_id, chat());
        out.emplace_back(g->signal.from_user_id, s.group_call().has_ring(), g->signal.sent_at_ms);
      }
    return out;
  }
  // A held signal from `user`, told apart by `sent_at`.
  GroupSignal held_join(std::string user, std::int64_t sent_at) const {
    GroupSignal s;
    s.signal = join().call_signal().SerializeAsString();
    s.sender_user = std::move(user);
    s.own_user = "alice";
    s.own_device = 1;
    s.sent_at_ms = sent_at;
    return s;
  }
  static std::vector<std::int64_t> sent_at(const std::vector<Event>& events) {
    std::vector<std::int64_t> out;
    for (const auto& e : events)
      out.push_back(std::get<events::GroupCallSignal>(e).signal.sent_at_ms);
    return out;
  }

  Peer dave_{account::DeviceCrypto::create("dave", 3), std::nullopt};
};

TEST_F(SignalsAheadOfTheGroup, ARingBeforeItsGroupRingsWhenTheGroupComesAndOnlyFromAMember) {
  const std::int64_t rang = clock_.wall_ms() - 1'000;
  auto early = intake_->on_envelope(*this, seal(bob_, ring()), 1, rang);
  ASSERT_TRUE(early);
  EXPECT_TRUE(calls(*early).empty()) << "nothing rings for a group this device does not hold";
  // Someone who will not be in the group rings too.
  ASSERT_TRUE(deliver(seal(dave_, ring()), 2));
  EXPECT_EQ(intake_->signals_ahead().size(), 2u);
  // Nothing that leaves the groups as they are lets them out.
  auto other = deliver(seal(bob_, text("hi")), 3);
  ASSERT_TRUE(other);
  EXPECT_TRUE(calls(*other).empty());

  auto events = deliver(seal(bob_, update(1, {"bob", "alice", "carol"})), 4);
  ASSERT_TRUE(events);
  EXPECT_EQ(calls(*events),
            (std::vector<std::tuple<std::string, bool, std::int64_t>>{{"bob", true, rang}}));
  // After the group's own events, so that above the group is known when it rings.
  const auto changed = std::find_if(events->begin(), events->end(), [](const Event& e) {
    return std::holds_alternative<events::GroupChanged>(e);
  });
  const auto rings = std::find_if(events->begin(), events->end(), [](const Event& e) {
    return std::holds_alternative<events::GroupCallSignal>(e);
  });
  EXPECT_LT(changed, rings);
  EXPECT_FALSE(std::get<events::GroupCallSignal>(*rings).signal.stale);
  EXPECT_EQ(intake_->signals_ahead().size(), 0u) << "the one from outside the group is dropped";
  // In order now, the member's signals pass and the outsider's do not.
  EXPECT_EQ(calls(*deliver(seal(bob_, join()), 5)).size(), 1u);
  EXPECT_TRUE(calls(*deliver(seal(dave_, join()), 6)).empty());
}

TEST_F(SignalsAheadOfTheGroup, ARingTooOldByTheTimeItsGroupComesDoesNotRing) {
  // Sent 30 s before it came; the group comes 16 s later, when the ring could no longer ring.
  ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, ring()), 1, clock_.wall_ms() - 30'000));
  // A live join without the service's time, which has no age of its own to outlive.
  ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, join()), 0, 0));
  clock_.advance(std::chrono::seconds(16));
  auto events = deliver(seal(bob_, update(1, {"bob", "alice"})), 2);
  ASSERT_TRUE(events);
  const auto got = calls(*events);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(std::get<1>(got[0])) << "only the join";
}

TEST_F(SignalsAheadOfTheGroup, FewAreKeptAndNotForLong) {
  neighbours_.stored_members = false;
  for (const char* u : {"u0", "u1", "u2", "u3", "u4"}) neighbours_.members.insert({chat(), u});
  SignalsAhead ahead;
  const util::MonoTime t0 = clock_.monotonic();
  std::int64_t n = 0;
  // One sender keeps its newest 16.
  for (int i = 0; i < 20; ++i) ahead.hold(held_join("u0", n++), t0);
  for (const char* u : {"u1", "u2", "u3"})
    for (int i = 0; i < 16; ++i) ahead.hold(held_join(u, n++), t0);
  EXPECT_EQ(ahead.size(), kAheadTotal);
  // Past the bound of all, the oldest of all gives way.
  ahead.hold(held_join("u4", n++), t0);
  EXPECT_EQ(ahead.size(), kAheadTotal);
  auto db = shared_->db();
  // While the own account is in no such group, all stay.
  auto none = ahead.release(*db, neighbours_, t0, clock_.wall_ms());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(ahead.size(), kAheadTotal);

  neighbours_.members.insert({chat(), "alice"});
  auto all = ahead.release(*db, neighbours_, t0, clock_.wall_ms());
  ASSERT_TRUE(all);
  std::vector<std::int64_t> kept;
  for (std::int64_t i = 5; i < n; ++i) kept.push_back(i);
  EXPECT_EQ(sent_at(*all), kept);
  EXPECT_EQ(ahead.size(), 0u);

  // Held for the time a ring rings and no longer.
  neighbours_.members.erase({chat(), "alice"});
  ahead.hold(held_join("u0", 100), t0);
  ahead.hold(held_join("u0", 101), t0 + std::chrono::seconds(44));
  neighbours_.members.insert({chat(), "alice"});
  auto late = ahead.release(*db, neighbours_, t0 + std::chrono::seconds(46), clock_.wall_ms());
  ASSERT_TRUE(late);
  EXPECT_EQ(sent_at(*late), (std::vector<std::int64_t>{101}));
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
