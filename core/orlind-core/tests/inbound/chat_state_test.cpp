// Received pins, chat settings, timers, notice lines, own profiles and bot heartbeats,
// through real envelopes into a real store.
#include "messenger/pipelines/inbound/chat_state.h"

#include "inbound/fixture.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/profile_stub.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

// Tests seal a v1::Content as a peer or as alice's second device, deliver it through the intake,
// then check both the events returned and the rows left in the store. A chat between two people
// goes by the other one's id, so what bob says about "alice" lands in the chat "bob" here, while
// alice's own device names that chat "bob" itself. The builders make the contents, `from` delivers
// them in rising seq order, and the readers fetch the stored state afresh on each call. Two tests
// leave envelopes out and call the timer functions directly. Pins and timers settle the same way
// in whatever order they arrive, and many checks below turn on that.
const std::string kGroup = "g:" + std::string(32, 'b');

class ChatStateTest : public Fixture {
 protected:
  // The base constructor has already made bob known and opened his session. `two_` has the user id
  // "alice", so its device goes into the account's own record, and what it sends counts as coming
  // from the account itself.
  void SetUp() override {
    for (Peer* p : {&carol_, &two_}) {
      know(*p, true);
      open_session(*p);
    }
    // `pinners` stays empty, so at first no peer may pin in the group, although all three users
    // are members.
    neighbours_.members = {{kGroup, "alice"}, {kGroup, "bob"}, {kGroup, "carol"}};
  }

  static v1::Content content() {
    v1::Content c;
    c.set_version(1);
    return c;
  }
  // `chat` is the conversation as the sender names it. An empty `id` is an unpin, which carries a
  // time just as a pin does.
  static v1::Content pin(const std::string& chat, std::string id, std::int64_t at) {
    auto c = content();
    auto* p = c.mutable_pin_message();
    *p->mutable_conversation() = proto::conversation_for_chat(chat);
    p->set_message_id(std::move(id));
    p->set_changed_at_ms(at);
    return c;
  }
  // `s` is the timer in seconds, where 0 turns it off; `version` orders the changes made to one
  // chat.
  static v1::Content timer(const std::string& chat, std::uint32_t s, std::uint32_t version) {
    auto c = content();
    auto* t = c.mutable_expiry_timer();
    *t->mutable_conversation() = proto::conversation_for_chat(chat);
    t->set_expires_in_s(s);
    t->set_version(version);
    return c;
  }
  static v1::Content screenshot(const std::string& chat, std::string id) {
    auto c = content();
    auto* n = c.mutable_screen_capture_notice();
    *n->mutable_conversation() = proto::conversation_for_chat(chat);
    n->set_message_id(std::move(id));
    return c;
  }
  static v1::Content own_profile(std::string name, std::int64_t at) {
    auto c = content();
    c.mutable_profile_update()->set_display_name(std::move(name));
    c.mutable_profile_update()->set_updated_at_ms(at);
    return c;
  }

  // Each call seals anew and takes the next seq, so sending the same content twice gives two
  // different envelopes. A failed delivery marks the test as failed and yields an empty list;
  // tests that expect a failure call `deliver` themselves.
  std::vector<Event> from(Peer& who, const v1::Content& c) {
    auto r = deliver(seal(who, c), ++seq_);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<Event>{});
  }
  // Counts the ChatChanged events for this chat only, so 0 can also mean that another chat was
  // announced.
  int changed(const std::vector<Event>& list, const std::string& chat) const {
    int n = 0;
    for (const auto& e : list)
      if (const auto* c = std::get_if<events::ChatChanged>(&e)) n += c->chat_id == chat;
    return n;
  }
  // Empty when the chat has no pin state at all. An unpin is different: it comes back as a
  // StoredPin with an empty message id and its time.
  std::optional<store::StoredPin> pin_of(const std::string& chat) {
    auto db = shared_->db();
    auto p = store::chats(*db).pin(chat);
    EXPECT_TRUE(p.has_value());
    return p.value_or(std::nullopt);
  }
  // Only the notice lines among the first page of at most 50 messages; ordinary messages are left
  // out.
  std::vector<store::StoredMessage> lines(const std::string& chat) {
    auto db = shared_->db();
    auto all = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 50);
    std::vector<store::StoredMessage> out;
    for (auto& m : all.value_or(std::vector<store::StoredMessage>{}))
      if (m.notice) out.push_back(std::move(m));
    return out;
  }
  // A failed read looks like default settings, with version 0.
  store::ChatSettings settings(const std::string& chat) {
    auto db = shared_->db();
    return store::chats(*db).settings(chat).value_or(store::ChatSettings{});
  }
  // Runs one raw statement, used to plant and drop triggers. A failed assertion leaves only this
  // helper, and the calling test goes on.
  void sql(const std::string& text) {
    auto db = shared_->db();
    auto stmt = db->connection().prepare(text);
    ASSERT_TRUE(stmt && stmt->run());
  }

  // Both sessions are empty until SetUp opens them, and `seal` needs an open one.
  Peer carol_{account::DeviceCrypto::create("carol", 3), std::nullopt};
  Peer two_{account::DeviceCrypto::create("alice", 2), std::nullopt};
  // Shared by all senders, as one inbox numbers its events whoever sent them. The first delivery
  // gets 1.
  std::uint64_t seq_ = 0;
};

// Two valid 16-byte message ids.
const std::string kA(16, 'A'), kB(16, 'B');
// The store keys messages by the text form of the id, the wire carries the raw bytes. `raw` must
// be 16 bytes long, as the result is dereferenced unchecked.
std::string uuid(const std::string& raw) {
  return util::Uuid::from_bytes(span_of(raw))->to_string();
}

TEST_F(ChatStateTest, PinsConvergeOnTheLatestTimeThenTheSmallerActor) {
  // Bob pins in his chat at 2000 and 1000, in that order: the older one loses.
  EXPECT_EQ(changed(from(bob_, pin("alice", kA, 2000)), "bob"), 1);
  // The time inside the pin decides, not the arrival: 1000 is below the stored 2000, so nothing is
  // written and nothing announced.
  EXPECT_EQ(changed(from(bob_, pin("alice", kB, 1000)), "bob"), 0);
  EXPECT_EQ(pin_of("bob")->message_id, uuid(kA));

  // Alice's other device pins the same chat at the same time: "alice" sorts before "bob".
  from(two_, pin("bob", kB, 2000));
  // At equal times the actor decides, so the message id changes from kA to kB although 2000 is no
  // later than 2000.
  EXPECT_EQ(*pin_of("bob"), (store::StoredPin{uuid(kB), 2000, "alice"}));
  // The same tie from the other side: "bob" sorts after the stored "alice" and loses. Both arrival
  // orders therefore end in the same pin.
  from(bob_, pin("alice", kA, 2000));
  EXPECT_EQ(pin_of("bob")->actor, "alice");

  // A newer unpin keeps its time, so an older pin arriving late stays out.
  from(bob_, pin("alice", "", 3000));
  // The row stays with an empty id. If the unpin removed it, the pin at 2500 below would find
  // nothing to lose against and would come back.
  EXPECT_EQ(*pin_of("bob"), (store::StoredPin{"", 3000, "bob"}));
  from(two_, pin("bob", kA, 2500));
  EXPECT_EQ(pin_of("bob")->message_id, "");

  // Ids that are not 16 bytes change nothing; a negative time counts as 0.
  for (const std::string& bad : {std::string(8, 'x'), std::string(17, 'x')})
    EXPECT_TRUE(from(carol_, pin("alice", bad, 9000)).empty());
  EXPECT_FALSE(pin_of("carol").has_value());
  // This pin counts as time 0 and still lands, which also shows that the refused ones left no time
  // of 9000 behind to beat it.
  from(carol_, pin("alice", kA, -5));
  EXPECT_EQ(pin_of("carol")->at_ms, 0);
}

TEST_F(ChatStateTest, GroupPinsNeedMembershipAndTheGroupsRight) {
  EXPECT_TRUE(from(bob_, pin(kGroup, kA, 1000)).empty());  // the record does not let bob pin
  EXPECT_FALSE(pin_of(kGroup).has_value());
  // The very same pin is sent again after the right is granted. It counts as a change, so the
  // refused attempt cannot have stored anything.
  neighbours_.pinners = {{kGroup, "bob"}};
  EXPECT_EQ(changed(from(bob_, pin(kGroup, kA, 1000)), kGroup), 1);
  EXPECT_EQ(pin_of(kGroup)->actor, "bob");

  // Not a member any more: nothing from the group changes.
  neighbours_.members.erase({kGroup, "alice"});
  from(bob_, pin(kGroup, kB, 2000));
  EXPECT_EQ(pin_of(kGroup)->message_id, uuid(kA));
  // The account's own device needs no check.
  from(two_, pin(kGroup, kB, 2000));
  EXPECT_EQ(*pin_of(kGroup), (store::StoredPin{uuid(kB), 2000, "alice"}));
}

// One sync carries several settings of a chat. It is honoured only from the account's own device,
// announces one change however many fields moved, and announces none when the state already
// matches.
TEST_F(ChatStateTest, OwnDeviceChatSettingsApplyOnceAndADeletionTakesPrecedence) {
  auto sync = content();
  auto* s = sync.mutable_chat_state_sync();
  *s->mutable_conversation() = proto::conversation_for_chat("bob");
  s->set_muted(true);
  s->set_archived(true);
  s->set_expires_in_s(60);
  s->set_expires_version(3);
  s->set_block_screenshots(true);

  EXPECT_TRUE(from(bob_, sync).empty());  // a peer never sets our chat's settings
  EXPECT_EQ(settings("bob").expires_version, 0u);

  EXPECT_EQ(changed(from(two_, sync), "bob"), 1);
  {
    auto db = shared_->db();
    // Only the two flags the sync set are on; the remaining one stays false.
    EXPECT_EQ(*store::chats(*db).flags("bob"), (store::ChatFlags{true, false, true}));
  }
  // The sync does not say who set the timer, so it is not counted as the account's.
  EXPECT_EQ(settings("bob"), (store::ChatSettings{"bob", 60, 3, false, true}));
  // Sealed again under a new id and seq, so it is the comparison with the stored state that keeps
  // this quiet, not a check for repeated envelopes.
  EXPECT_EQ(changed(from(two_, sync), "bob"), 0);  // nothing new

  // Gives the deletion a message to remove. It has the default id of sixteen 'm', which is looked
  // up again after the deletion.
  auto text = Fixture::text("hello");
  from(bob_, text);
  auto gone = content();
  auto* d = gone.mutable_chat_state_sync();
  *d->mutable_conversation() = proto::conversation_for_chat("bob");
  d->set_deleted(true);
  // The largest time there is, so the deletion covers the message above whatever time it was
  // stored with.
  d->set_deleted_up_to_ms(std::numeric_limits<std::int64_t>::max());
  // A setting sent along with the deletion. It must not bring the chat back, which the last check
  // on the list of peers confirms.
  d->set_muted(false);
  // Reads the stored backup state on each call, so it can be compared before and after the
  // deletion.
  const auto shrink_allowed = [&] {
    auto db = shared_->db();
    return backup::load(*db).value().allow_shrink;
  };
  EXPECT_EQ(changed(from(bob_, gone), "bob"), 0);  // a peer deletes nothing here
  EXPECT_FALSE(shrink_allowed());
  EXPECT_EQ(changed(from(two_, gone), "bob"), 1);
  EXPECT_TRUE(shrink_allowed()) << "a deletion on another own device lets the backup shrink";
  EXPECT_TRUE(lines("bob").empty());
  EXPECT_FALSE(message(uuid(std::string(16, 'm'))).has_value());
  auto db = shared_->db();
  auto chats = store::chats(*db).peers();
  EXPECT_TRUE(std::ranges::find(*chats, "bob") == chats->end());
}

// In a chat between two, a peer may name either side and means the same chat. Anything else a peer
// names is refused, and a group has no timer to set even for the account's own device.
TEST_F(ChatStateTest, TimersApplyOnlyToTheChatTheSenderMayChange) {
  struct Case {
    const char* what;
    bool own;  // from alice's other device, else from bob
    std::string named;
    std::string chat;  // the chat whose timer changes; empty: none
  };
  const std::vector<Case> cases = {
      {"peer names this account", false, "alice", "bob"},
      {"peer names itself", false, "bob", "bob"},
      {"peer names a third user", false, "carol", ""},
      {"peer names a group", false, kGroup, ""},
      {"own device names a group", true, kGroup, ""},
      {"own device names the chat", true, "carol", "carol"},
  };
  std::uint32_t version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The version rises for refused cases too, so a refusal can never be put down to an old
    // version. The seconds follow it (31, 32, ... 36), which shows which case wrote a value.
    ++version;
    const auto before_bob = settings("bob"), before_carol = settings("carol");
    auto got = from(c.own ? two_ : bob_, timer(c.named, 30 + version, version));
    // A refused timer must not fall back to the sender's own chat, so both chats are compared as
    // well as the events.
    if (c.chat.empty()) {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(settings("bob"), before_bob);
      EXPECT_EQ(settings("carol"), before_carol);
      continue;
    }
    EXPECT_EQ(changed(got, c.chat), 1);
    // An applied change gives two events: the changed chat and the notice line added to it.
    EXPECT_EQ(events_of<events::MessageAdded>(got), 1);
    const auto now = settings(c.chat);
    EXPECT_EQ(now.expires_in, 30 + version);
    EXPECT_EQ(now.expires_version, version);
    EXPECT_EQ(now.expires_mine, c.own);
  }
  // Only the first two cases reached bob's chat, with versions 1 and 2. Kind 1 is the line of a
  // timer change.
  EXPECT_EQ(lines("bob").size(), 2u);
  EXPECT_EQ(lines("bob").front().notice->kind, 1);

  // An older or equal version, or a value out of range, changes nothing.
  for (auto [s, v] : {std::pair{60u, 1u}, {60u, 2u}, {3u, 9u}})
    EXPECT_TRUE(from(bob_, timer("alice", s, v)).empty());
  // The second case left 32 s at version 2. Versions 1 and 2 are not newer and bob himself was the
  // setter; version 9 is newer, but 3 s is below the minimum.
  EXPECT_EQ(settings("bob").expires_in, 32u);

  // The same envelope delivered again writes no second line.
  const auto env = seal(bob_, timer("alice", 0, 20));
  ASSERT_TRUE(deliver(env, ++seq_).has_value());
  ASSERT_TRUE(deliver(env, ++seq_).has_value());
  EXPECT_EQ(lines("bob").size(), 3u);
}

// Calls apply_chat_timer directly, so an actor can be any string, even one who could never write
// in the chat. A higher version wins; at an equal version the smaller actor wins if the value
// differs. With "alice" as setter, "al" sorts before her and applies, "bob" sorts after and does
// not.
TEST_F(ChatStateTest, TimerChangesSettleOnTheVersionThenTheSmallerSetter) {
  // The chat holds 10 s at version 3; `mine` says whether alice (the account) set it, else bob.
  struct Case {
    const char* what;
    bool mine;
    std::string chat;
    std::uint32_t secs, version;
    std::string actor;
    bool applies;
    bool notice;
  };
  // Each applied case that expects a notice needs its own mix of chat, version and actor. The
  // lines stay in the store from case to case, so a repeated mix would find the earlier line and
  // add none.
  const std::vector<Case> cases = {
      {"equal version, actor sorts before the setter", false, "bob", 3600, 3, "alice", true, true},
      {"equal version, actor sorts after the setter", false, "bob", 3600, 3, "carol", false, false},
      {"equal version, the shorter prefix sorts first", false, "bob", 3600, 3, "bo", true, true},
      {"equal version, the setter itself", false, "bob", 3600, 3, "bob", false, false},
      {"equal version, same value", false, "bob", 10, 3, "alice", false, false},
      {"own setter, peer sorts after it", true, "bob", 3600, 3, "bob", false, false},
      {"own setter, actor sorts before it", true, "bob", 3600, 3, "al", true, true},
      {"higher version from anyone", false, "bob", 3600, 4, "carol", true, true},
      {"higher version, same value: no notice", false, "bob", 10, 4, "alice", true, false},
      {"higher version, timer off", false, "bob", 0, 4, "bob", true, true},
      {"lower version", false, "bob", 3600, 2, "alice", false, false},
      {"version 0", false, "bob", 3600, 0, "alice", false, false},
      {"value below the minimum", false, "bob", 3, 9, "bob", false, false},
      {"value above a year", false, "bob", 31'536'001, 9, "bob", false, false},
      {"group chat", false, kGroup, 3600, 9, "bob", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = shared_->db();
    // Puts the starting state back, since an earlier case may have left the chat at version 4 with
    // another value.
    ASSERT_TRUE(store::chats(*db).set_timer("bob", 10, 3, c.mine).has_value());
    const auto before = store::chats(*db).settings(c.chat).value();
    std::vector<Event> got;
    ASSERT_TRUE(
        apply_chat_timer(*db, neighbours_, "alice", c.chat, c.secs, c.version, c.actor, 5000, got)
            .has_value());
    const auto now = store::chats(*db).settings(c.chat).value();
    const bool notice = events_of<events::MessageAdded>(got) == 1;
    EXPECT_EQ(notice, c.notice);
    if (!c.applies) {
      // A refused change is not an error: the call succeeds, but gives no event and leaves the row
      // as it was.
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(now, before);
      continue;
    }
    EXPECT_EQ(changed(got, c.chat), 1);
    EXPECT_EQ(now.expires_in, c.secs);
    EXPECT_EQ(now.expires_version, c.version);
    EXPECT_EQ(now.expires_mine, c.actor == "alice");
    // The id can be worked out from the change itself, so the line is found without searching. At
    // the same value (10 s at version 4) the chat takes the version but no line is written.
    auto line = store::messages(*db).find(timer_notice_id(c.chat, c.version, c.actor));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->has_value(), c.notice);
    if (c.notice) {
      EXPECT_EQ((*line)->sent_at, 5000);
      EXPECT_EQ((*line)->notice->expires_in_s, c.secs);
      EXPECT_EQ((*line)->notice->actor, c.actor);
      // Applied again (from a second device): the line exists, only the chat changes.
      ASSERT_TRUE(store::chats(*db).set_timer("bob", 10, 3, c.mine).has_value());
      std::vector<Event> again;
      ASSERT_TRUE(apply_chat_timer(*db, neighbours_, "alice", c.chat, c.secs, c.version, c.actor,
                                   6000, again)
                      .has_value());
      EXPECT_EQ(events_of<events::MessageAdded>(again), 0);
      EXPECT_EQ(changed(again, c.chat), 1);
    }
  }
}

// Devices that see the same change must derive the same id, or the chat would get one line from
// each of them.
TEST_F(ChatStateTest, TimerNoticeIdsDependOnChatVersionAndActorOnly) {
  const auto id = timer_notice_id("C", 7, "A");
  EXPECT_EQ(id, timer_notice_id("C", 7, "A"));
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '8');  // version 8
  // This character of a UUID's text form holds the variant bits, which leave only these four
  // digits.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  // The last pair moves the "A" from the actor to the chat. The parts must be kept apart before
  // they are mixed, or ("C", "A") and ("CA", "") could give the same id.
  for (const auto& other : {timer_notice_id("C", 8, "A"), timer_notice_id("C", 7, "B"),
                            timer_notice_id("D", 7, "A"), timer_notice_id("CA", 7, "")})
    EXPECT_NE(other, id);
}

TEST_F(ChatStateTest, MessagesCarryTheirTimersAndANewerVersionChangesTheChat) {
  // Must equal the service time that the fixture's `deliver` passes in.
  constexpr std::int64_t t = 1'700'000'000'500;
  // This device's clock: the service's stamp lies half a second ahead of it.
  constexpr std::int64_t now = 1'700'000'000'000;
  struct Case {
    const char* what;
    bool own;  // a copy of a message alice sent from her other device to bob
    std::uint32_t secs;
    bool view_once;
    std::uint32_t window;
    std::uint32_t stored_secs;
    std::optional<std::int64_t> expire_at;
    std::uint32_t stored_window;
  };
  // Long timers get an end time at once and short ones wait for reading. A received message counts
  // from the earlier of the service's stamp and this clock, here `now`; an own copy counts from
  // the stamp `t`. View-once ignores its timer of 3600 s and ends seven days after `t`
  // (604'800'000 ms). An odd window of 20 s becomes 10 s, while 15 s is kept.
  const std::vector<Case> cases = {
      {"no timer", false, 0, false, 0, 0, std::nullopt, 0},
      {"short timer raised to 5 s", false, 3, false, 0, 5, std::nullopt, 0},
      {"above a year lowered", false, 40'000'000, false, 0, 31'536'000, now + 31'536'000'000, 0},
      {"received long timer runs from sending, as far as this clock has come", false, 86400, false,
       0, 86400, now + 86'400'000, 0},
      {"received 60 s waits for reading", false, 60, false, 0, 60, std::nullopt, 0},
      {"own copy, long timer runs from sending", true, 86400, false, 0, 86400, t + 86'400'000, 0},
      {"own copy, 60 s waits for the receipt", true, 60, false, 0, 60, std::nullopt, 0},
      {"view-once, odd window", false, 3600, true, 20, 0, t + 604'800'000, 10},
      {"view-once, allowed window", false, 3600, true, 15, 0, t + 604'800'000, 15},
  };
  char n = 'a';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new letter for each case, so that no message is taken for a repeat of an earlier one.
    const std::string id16(16, n++);
    // No timer version is set, so these messages carry a timer of their own without changing the
    // chat's.
    auto msg = Fixture::text("hi", id16);
    auto* p = msg.mutable_chat_message();
    p->set_expires_in_s(c.secs);
    p->set_view_once(c.view_once);
    p->set_view_window_s(c.window);
    // A copy from the own device has to name the chat, because its sender is alice herself. Bob's
    // messages name none and land in his chat.
    if (c.own) *p->mutable_conversation() = proto::conversation_for_chat("bob");
    from(c.own ? two_ : bob_, msg);
    auto m = message(uuid(id16));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->expires_in, c.stored_secs);
    EXPECT_EQ(m->expire_at, c.expire_at);
    EXPECT_EQ(m->view_once, c.view_once ? 1 : 0);
    if (c.view_once) EXPECT_EQ(m->view_window_s, c.stored_window);
  }

  // A newer timer version on a message changes the chat, with the notice just before it.
  auto msg = Fixture::text("later", std::string(16, 'v'));
  msg.mutable_chat_message()->set_expires_in_s(3600);
  msg.mutable_chat_message()->set_timer_version(5);
  auto got = from(bob_, msg);
  EXPECT_EQ(settings("bob"), (store::ChatSettings{"bob", 3600, 5, false, false}));
  // One event for the notice line and one for the message that carried the change.
  EXPECT_EQ(events_of<events::MessageAdded>(got), 2);
  auto line = message(timer_notice_id("bob", 5, "bob"));
  auto carrier = message(uuid(std::string(16, 'v')));
  ASSERT_TRUE(line && carrier);
  // One millisecond earlier, so the line sorts directly above the message that brought it.
  EXPECT_EQ(line->sent_at, carrier->sent_at - 1);

  // An invalid value or an old version leaves the chat as it is; the message keeps its own.
  for (auto [secs, version, id] : {std::tuple{3u, 9u, 'w'}, {60u, 5u, 'x'}, {60u, 4u, 'y'}}) {
    auto late = Fixture::text("x", std::string(16, id));
    late.mutable_chat_message()->set_expires_in_s(secs);
    late.mutable_chat_message()->set_timer_version(version);
    from(bob_, late);
  }
  // The chat stays at version 5: 'w' has a newer version but an invalid 3 s, 'x' repeats version 5
  // from the same setter, and 'y' is older.
  EXPECT_EQ(settings("bob"), (store::ChatSettings{"bob", 3600, 5, false, false}));

  // The account's own copy at a newer version counts as the account's change.
  auto own = Fixture::text("mine", std::string(16, 'z'));
  *own.mutable_chat_message()->mutable_conversation() = proto::conversation_for_chat("bob");
  own.mutable_chat_message()->set_expires_in_s(600);
  own.mutable_chat_message()->set_timer_version(6);
  from(two_, own);
  // The fourth value is true now, as the change came from alice's own device, and the notice below
  // names her as actor.
  EXPECT_EQ(settings("bob"), (store::ChatSettings{"bob", 600, 6, true, false}));
  EXPECT_TRUE(message(timer_notice_id("bob", 6, "alice")).has_value());
}

TEST_F(ChatStateTest, NoticeLinesAreWrittenOnceWhereTheSenderBelongs) {
  EXPECT_EQ(events_of<events::MessageAdded>(from(bob_, screenshot("alice", kA))), 1);
  // A new envelope with the same message id. The id names the line, so the second one adds
  // nothing.
  EXPECT_TRUE(from(bob_, screenshot("alice", kA)).empty());
  ASSERT_EQ(lines("bob").size(), 1u);
  EXPECT_EQ(lines("bob")[0].id, uuid(kA));
  EXPECT_EQ(lines("bob")[0].notice->kind, 2);
  EXPECT_EQ(lines("bob")[0].notice->actor, "bob");

  from(bob_, screenshot(kGroup, kB));
  EXPECT_EQ(lines(kGroup).size(), 1u);
  neighbours_.members.erase({kGroup, "bob"});
  // Uses an id not seen before, so the line is refused for the lost membership and not as a
  // repeat.
  EXPECT_TRUE(from(bob_, screenshot(kGroup, std::string(16, 'C'))).empty());
  EXPECT_EQ(lines(kGroup).size(), 1u);

  auto closed = content();
  closed.mutable_account_closed()->set_at_ms(1);
  // Word of a closed account counts only from a peer; from the account's own device it is dropped.
  EXPECT_TRUE(from(two_, closed).empty());
  EXPECT_EQ(events_of<events::MessageAdded>(from(carol_, closed)), 1);
  ASSERT_EQ(lines("carol").size(), 1u);
  EXPECT_EQ(lines("carol")[0].notice->kind, 3);
}

TEST_F(ChatStateTest, OwnProfileCopiesKeepOnlyTheNewestAndHeartbeatsAlwaysAnnounce) {
  // The own profile is announced under the account's own id, and the name is stored without the
  // spaces around it.
  EXPECT_EQ(changed(from(two_, own_profile("  Alice  ", 5000)), "alice"), 1);
  // An equal time is not newer, so the first profile stays.
  EXPECT_EQ(changed(from(two_, own_profile("Other", 5000)), "alice"), 0);
  EXPECT_EQ(changed(from(two_, own_profile("Old", 4000)), "alice"), 0);
  {
    auto db = shared_->db();
    auto mine = my_profile(*db);
    ASSERT_TRUE(mine && *mine);
    EXPECT_EQ((*mine)->display_name(), "Alice");
  }

  auto beat = content();
  beat.mutable_bot_heartbeat()->set_sent_at_ms(1);
  // The two heartbeats are alike, yet each is announced: unlike the settings above, they are not
  // compared with what is stored.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(changed(from(bob_, beat), "bob"), 1);
  EXPECT_TRUE(from(two_, beat).empty());
  auto db = shared_->db();
  EXPECT_GT(store::contacts(*db).row("bob")->bot_seen, 0);
}

// Triggers make single columns fail, so a write can break after others in the same envelope went
// through. The whole envelope must then be undone, the seq included, or the message would count as
// handled.
TEST_F(ChatStateTest, AStoreFailureInsideAnArmLeavesNothingHalfWritten) {
  auto sync = content();
  auto* s = sync.mutable_chat_state_sync();
  *s->mutable_conversation() = proto::conversation_for_chat("bob");
  s->set_muted(true);
  s->set_expires_in_s(60);
  s->set_expires_version(1);
  // The flags are written first; the timer write after them fails.
  sql("CREATE TRIGGER no_timer BEFORE UPDATE OF expires_in ON chats BEGIN "
      "SELECT RAISE(ABORT, 'disk full'); END");
  // Goes through `deliver`, since `from` would report the expected failure as a test failure.
  EXPECT_FALSE(deliver(seal(two_, sync), ++seq_).has_value());
  EXPECT_FALSE(deliver(seal(bob_, timer("alice", 30, 1)), ++seq_).has_value());
  sql("CREATE TRIGGER no_pin BEFORE UPDATE OF pin ON chats BEGIN "
      "SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_FALSE(deliver(seal(bob_, pin("alice", kA, 1000)), ++seq_).has_value());
  {
    auto db = shared_->db();
    // The mute was written before the timer failed, so default flags here show that it was rolled
    // back.
    EXPECT_EQ(*store::chats(*db).flags("bob"), store::ChatFlags{});
  }
  EXPECT_EQ(settings("bob").expires_version, 0u);
  EXPECT_TRUE(lines("bob").empty());
  EXPECT_FALSE(pin_of("bob").has_value());
  EXPECT_EQ(stored_last_seq(), 0u);

  sql("DROP TRIGGER no_timer");
  sql("DROP TRIGGER no_pin");
  last_seq_ = 0;
  // With the triggers gone the same contents apply in full, so the failures left nothing that
  // makes them look old or already done.
  EXPECT_EQ(changed(from(two_, sync), "bob"), 1);
  EXPECT_EQ(changed(from(bob_, pin("alice", kA, 1000)), "bob"), 1);
  EXPECT_EQ(settings("bob").expires_version, 1u);
}

// A group id of the wrong length, an empty user id and a reference with nothing set must each name
// no chat, whoever sends them.
TEST_F(ChatStateTest, HostileConversationsNameNoChat) {
  v1::ConversationRef short_group;
  short_group.set_group_id(std::string(5, 'g'));
  v1::ConversationRef empty_user;
  empty_user.set_user_id("");
  for (const auto& ref : {short_group, empty_user, v1::ConversationRef{}}) {
    // The "x" only fills the builder's argument; the bad reference replaces it before sealing.
    auto p = pin("x", kA, 1000);
    *p.mutable_pin_message()->mutable_conversation() = ref;
    EXPECT_TRUE(from(two_, p).empty());
    auto t = timer("x", 30, 1);
    *t.mutable_expiry_timer()->mutable_conversation() = ref;
    EXPECT_TRUE(from(bob_, t).empty());
    EXPECT_TRUE(from(two_, t).empty());
    auto n = screenshot("x", kA);
    *n.mutable_screen_capture_notice()->mutable_conversation() = ref;
    EXPECT_TRUE(from(two_, n).empty());
  }
  // Bob sent timers with these references too. They must not fall back to the chat with him.
  EXPECT_TRUE(lines("bob").empty());
  EXPECT_FALSE(pin_of("bob").has_value());
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
