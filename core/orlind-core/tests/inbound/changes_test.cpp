// Received edits, deletions, reactions and bot button states, through real envelopes.
#include <filesystem>
#include <fstream>

#include "inbound/fixture.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/media/queue.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

// The chat id in its text form. It keys the stored messages and the membership set, and conv()
// turns it into the reference that a change carries.
const std::string kGroup = "g:" + std::string(32, 'a');

// Stores a message directly in the database, then sends a change to it from some device and
// compares the row, the reactions and the events afterwards. Contents name a message by its raw id
// bytes while the store uses the text form, so the fixture keeps a map between the two.
class ChangesTest : public Fixture {
 protected:
  void SetUp() override {
    for (Peer* p : {&carol_, &dave_, &two_}) {
      know(*p, true);
      open_session(*p);
    }
    // Dave is left out on purpose. He is a known contact with a working session, so when his
    // changes to a group message fail, membership is the reason and not the encryption.
    neighbours_.members = {{kGroup, "alice"}, {kGroup, "bob"}, {kGroup, "carol"}};
    auto db = shared_->db();
    // Puts attachment files under the test's own directory, where the deletion tests create a
    // folder per message and check that it is gone.
    db->set_media_root(dir_.path() / "media");
  }

  // A stored message under a fresh id: `chat` is bob's, the group or (outgoing) alice's own.
  std::string stored(const std::string& chat, bool outgoing, std::string sender = "bob",
                     std::function<void(store::StoredMessage&)> shape = {}) {
    // Sixteen equal bytes, different for each message: made_ is raised first, so the first message
    // is all 'B', the next all 'C'. Tests rely on this to store several messages without clashes.
    std::string raw(16, static_cast<char>('A' + ++made_));
    store::StoredMessage m;
    m.id = util::Uuid::from_bytes(span_of(raw))->to_string();
    m.peer = chat;
    m.outgoing = outgoing;
    m.status = outgoing ? store::MessageStatus::sent : store::MessageStatus::delivered;
    m.sent_at = 1000;
    m.text = "original";
    // A direct chat already says who wrote a received message, so the sender is stored for group
    // messages alone. With the default, bob is the author, which makes carol a member who did not
    // write it.
    if (!outgoing && proto::is_group_chat_id(chat)) m.sender = sender;
    // Runs after the defaults, so a test can replace any of them, and before the insert, so the
    // row is complete when it is written.
    if (shape) shape(m);
    auto db = shared_->db();
    EXPECT_TRUE(store::messages(*db).insert(m).has_value());
    raw_[m.id] = raw;
    return m.id;
  }

  static v1::ConversationRef conv(const std::string& chat) {
    return proto::conversation_for_chat(chat);
  }
  v1::Content edit(const std::string& id, const std::string& chat, std::string text,
                   std::int64_t at = 5000) {
    v1::Content c;
    c.set_version(1);
    auto* e = c.mutable_edit();
    // The text id is only a key into raw_. An id that was never stored gives empty bytes, and a
    // test can put any bytes under a made-up key to send a malformed id.
    e->set_message_id(raw_[id]);
    *e->mutable_conversation() = conv(chat);
    e->mutable_new_text()->set_text(std::move(text));
    // This is the time the sender claims. It is separate from the service's time for the envelope,
    // and the poll tests set the two apart.
    e->set_edited_at_ms(at);
    return c;
  }
  v1::Content remove(const std::string& id, const std::string& chat, bool everyone) {
    v1::Content c;
    c.set_version(1);
    // The trailing underscore comes from protobuf, because delete is a reserved word in C++.
    auto* d = c.mutable_delete_();
    d->set_message_id(raw_[id]);
    *d->mutable_conversation() = conv(chat);
    d->set_for_everyone(everyone);
    return c;
  }
  v1::Content react(const std::string& id, const std::string& chat, std::string emoji) {
    v1::Content c;
    c.set_version(1);
    auto* r = c.mutable_reaction();
    r->set_message_id(raw_[id]);
    *r->mutable_conversation() = conv(chat);
    r->set_emoji(std::move(emoji));
    return c;
  }

  std::vector<Event> from(Peer& who, const v1::Content& c) {
    // Each envelope gets the next sequence number. A failure is reported by the expectation and
    // then becomes an empty list, so tests that expect the intake to fail call deliver()
    // themselves.
    auto r = deliver(seal(who, c), ++seq_);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<Event>{});
  }
  std::vector<std::pair<std::string, std::string>> reactions_on(const std::string& id) {
    // The store is asked about these four users by name. A reaction from anyone else would not
    // show up here, so a new test account has to be added to this list.
    const std::vector<std::string> users = {"alice", "bob", "carol", "dave"};
    auto db = shared_->db();
    return store::reactions(*db).by(id, users).value_or(
        std::vector<std::pair<std::string, std::string>>{});
  }

  Peer carol_{account::DeviceCrypto::create("carol", 3), std::nullopt};
  Peer dave_{account::DeviceCrypto::create("dave", 4), std::nullopt};
  // Alice's second device. What it sends is treated as alice's own doing, and its reactions are
  // recorded under "alice".
  Peer two_{account::DeviceCrypto::create("alice", 2), std::nullopt};
  std::map<std::string, std::string> raw_;
  std::uint64_t seq_ = 0;
  int made_ = 0;
};

// Who may change which message. The conversation is what the sender's own client names:
// a peer names alice in a direct chat, an own device names the chat itself.
struct Right {
  const char* what;
  int sender;  // 0 bob, 1 carol (group member), 2 dave (stranger), 3 alice's other device
  const char* chat;
  bool outgoing;
  // The conversation as written into the change, which may differ from the chat the message is
  // stored under. Bob's own direct message is stored under "bob" here, yet his client names
  // "alice".
  const char* named;
  bool author_change;  // an edit or a deletion for everyone applies
  bool reaction;       // a reaction applies
};

TEST_F(ChangesTest, OnlyTheAuthorEditsOrDeletesAndOnlyThoseInTheChatReact) {
  const std::string g = kGroup;
  // Carol fails on bob's direct message in both ways: naming alice does not lead to bob's chat,
  // and naming bob's chat outright gives her no right to it. In the group she may react but not
  // edit, since she is a member and not the author.
  const Right rights[] = {
      {"peer on own direct message", 0, "bob", false, "alice", true, true},
      {"other peer on bob's direct message", 1, "bob", false, "alice", false, false},
      {"other peer naming bob's chat", 1, "bob", false, "bob", false, false},
      {"author in group", 0, g.c_str(), false, g.c_str(), true, true},
      {"member who did not write it", 1, g.c_str(), false, g.c_str(), false, true},
      {"stranger to the group", 2, g.c_str(), false, g.c_str(), false, false},
      {"own device on own message", 3, "bob", true, "bob", true, true},
      {"own device on bob's message", 3, "bob", false, "bob", false, true},
      {"peer on alice's message", 0, "bob", true, "alice", false, true},
  };
  // Both arrays are indexed by Right::sender, so their order has to match the numbers given there.
  Peer* peers[] = {&bob_, &carol_, &dave_, &two_};
  const char* users[] = {"bob", "carol", "dave", "alice"};
  for (const auto& r : rights) {
    SCOPED_TRACE(r.what);
    Peer& who = *peers[r.sender];

    // Each kind of change gets a message of its own. An edit or a deletion that went through would
    // otherwise alter what the next step finds.
    const auto edited = stored(r.chat, r.outgoing);
    auto events = from(who, edit(edited, r.named, "changed"));
    EXPECT_EQ(message(edited)->text, r.author_change ? "changed" : "original");
    EXPECT_EQ(events_of<events::MessageUpdated>(events), r.author_change ? 1 : 0);

    const auto deleted = stored(r.chat, r.outgoing);
    events = from(who, remove(deleted, r.named, true));
    EXPECT_EQ(message(deleted)->deleted, r.author_change);
    EXPECT_EQ(events_of<events::MessageUpdated>(events), r.author_change ? 1 : 0);

    const auto reacted = stored(r.chat, r.outgoing);
    events = from(who, react(reacted, r.named, "👍"));
    const auto now = reactions_on(reacted);
    if (r.reaction) {
      ASSERT_EQ(now.size(), 1u);
      // The reaction belongs to the account and not to the device: from alice's other device it is
      // listed under "alice".
      EXPECT_EQ(now[0].first, users[r.sender]);
    } else {
      EXPECT_TRUE(now.empty());
    }
    EXPECT_EQ(events_of<events::MessageUpdated>(events), r.reaction ? 1 : 0);
  }
}

TEST_F(ChangesTest, EditsKeepTheirRulesAndIgnoreWhatTheyCannotApply) {
  // A time of 0 still leaves an edited time, the message's own (1000) at the earliest; an
  // older edit never replaces a newer one.
  const auto plain = stored("bob", false);
  // The message was sent at 1000, so an edit claiming 0 is dated 1000. That makes 9000 newer and
  // lets it through, while 8000 after it is refused and "second" stays.
  from(bob_, edit(plain, "alice", "first", 0));
  EXPECT_EQ(message(plain)->edited_at, 1000);
  from(bob_, edit(plain, "alice", "second", 9000));
  EXPECT_TRUE(from(bob_, edit(plain, "alice", "stale", 8000)).empty());
  EXPECT_EQ(message(plain)->text, "second");
  // Blank text, a view-once message and a contact card are left alone.
  EXPECT_TRUE(from(bob_, edit(plain, "alice", " \t\n")).empty());
  const auto once = stored("bob", false, "bob", [](auto& m) { m.view_once = 1; });
  const auto card = stored("bob", false, "bob", [](auto& m) {
    m.contact = store::StoredContact{"zoe", "Zoe", ""};
  });
  for (const auto& id : {once, card}) {
    EXPECT_TRUE(from(bob_, edit(id, "alice", "changed")).empty());
    EXPECT_EQ(message(id)->text, "original");
  }
  // A checklist keeps its items: done marks and title change, an added item is refused.
  const auto list = stored("bob", false, "bob", [](auto& m) {
    m.checklist = store::StoredChecklist{"Trip", {"tent", "map"}, {}};
  });
  auto with_list = [&](std::vector<std::string> items, std::vector<std::uint32_t> done) {
    // The time depends on the number of items: 7003 for the refused three-item edit, then 7002 for
    // the good one. The second is accepted although it is older, which also shows that a refused
    // edit leaves no edited time behind.
    auto c = edit(list, "alice", "packing", 7000 + static_cast<std::int64_t>(items.size()));
    auto* cl = c.mutable_edit()->mutable_new_text()->mutable_checklist();
    cl->set_title("Trip!");
    for (auto& i : items) cl->add_items(i);
    for (auto d : done) cl->add_done(d);
    return c;
  };
  // Nothing of the edit is taken, neither the new title nor the text. It is not reduced to the
  // parts that would have been allowed.
  EXPECT_TRUE(from(bob_, with_list({"tent", "map", "stove"}, {})).empty());
  EXPECT_EQ(message(list)->checklist->items.size(), 2u);
  from(bob_, with_list({"tent", "map"}, {1}));
  ASSERT_TRUE(message(list)->checklist);
  EXPECT_EQ(message(list)->checklist->title, "Trip!");
  EXPECT_EQ(message(list)->checklist->done, std::vector<std::uint32_t>{1});
}

// A received poll edit: the author may close the poll, nothing else.
struct PollEdit {
  const char* what;
  // Null stands for an edit that carries no poll at all. Such an edit is ignored too, so a poll
  // message cannot have its text changed by a plain text edit.
  const char* question;
  std::vector<std::string> options;
  bool closed;
  bool taken;
};

// The close has to repeat the stored question and the same options in the same order. Swapping
// soup and pizza is enough to have it refused, as votes refer to options by their position.
TEST_F(ChangesTest, AReceivedPollEditOnlyClosesThePoll) {
  const PollEdit edits[] = {
      {"closing", "Lunch?", {"pizza", "soup"}, true, true},
      {"closing under a new question", "Dinner?", {"pizza", "soup"}, true, false},
      {"closing with an option changed", "Lunch?", {"pizza", "salad"}, true, false},
      {"closing with an option added", "Lunch?", {"pizza", "soup", "salad"}, true, false},
      {"closing with the options swapped", "Lunch?", {"soup", "pizza"}, true, false},
      {"rewriting an open poll", "Dinner?", {"pizza", "soup"}, false, false},
      {"no poll at all", nullptr, {}, false, false},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    const auto id = stored("bob", false, "bob", [](auto& m) {
      m.poll = store::StoredPoll{"Lunch?", {"pizza", "soup"}, false};
    });
    auto c = edit(id, "alice", "Lunch? (closed)");
    if (e.question) {
      auto* p = c.mutable_edit()->mutable_new_text()->mutable_poll();
      p->set_question(e.question);
      for (const auto& o : e.options) p->add_options(o);
      p->set_closed(e.closed);
    }
    EXPECT_EQ(events_of<events::MessageUpdated>(from(bob_, c)), e.taken ? 1 : 0);
    const auto m = message(id);
    ASSERT_TRUE(m && m->poll);
    EXPECT_EQ(m->poll->question, "Lunch?");
    EXPECT_EQ(m->poll->options, (std::vector<std::string>{"pizza", "soup"}));
    EXPECT_EQ(m->poll->closed, e.taken);
    // The text follows the poll: it changes with an accepted close and stays as it was when the
    // edit is refused.
    EXPECT_EQ(m->text, e.taken ? "Lunch? (closed)" : "original");
  }
  // A closed poll is never opened again, whatever it asks.
  const auto closed = stored("bob", false, "bob", [](auto& m) {
    m.poll = store::StoredPoll{"Lunch?", {"pizza", "soup"}, true, 5};
  });
  // The closed flag is not set, and an unset protobuf flag reads as false. This edit therefore
  // matches the stored question and options but describes an open poll.
  auto reopen = edit(closed, "alice", "Lunch?");
  auto* p = reopen.mutable_edit()->mutable_new_text()->mutable_poll();
  p->set_question("Lunch?");
  p->add_options("pizza");
  p->add_options("soup");
  EXPECT_TRUE(from(bob_, reopen).empty());
  EXPECT_TRUE(message(closed)->poll->closed);
}

// A reaction on a closed poll, by when the service took it and what the sender held.
struct LateVote {
  const char* what;
  const char* held;  // the sender's reaction before, or none
  const char* sent;  // "" withdraws
  // The service's time for the envelope, compared with the poll's closing time. A vote at exactly
  // the close still counts, and one a millisecond later does not.
  std::int64_t at;
  bool taken;
};

TEST_F(ChangesTest, AClosedPollTakesNoVoteMadeAfterItsClose) {
  const std::string one = "1\xEF\xB8\x8F\xE2\x83\xA3", two = "2\xEF\xB8\x8F\xE2\x83\xA3";
  const std::int64_t close = 1'700'000'000'000;
  // What matters is whether a vote would change. A thumbs-up after the close is fine from someone
  // who holds no vote, but is refused from someone who does, because it would replace that vote.
  // The ten keycap is refused as well, although this poll has two options.
  const LateVote votes[] = {
      {"a first vote", nullptr, two.c_str(), close + 1, false},
      {"a moved vote", one.c_str(), two.c_str(), close + 1, false},
      {"a withdrawn vote", one.c_str(), "", close + 1, false},
      {"another reaction in place of a vote", one.c_str(), "👍", close + 1, false},
      {"the ten keycap", nullptr, "\xF0\x9F\x94\x9F", close + 1, false},
      {"a reaction by one who did not vote", nullptr, "👍", close + 1, true},
      {"a vote made by the close, delivered late", nullptr, two.c_str(), close, true},
      {"a vote moved before the close", one.c_str(), two.c_str(), close - 1, true},
  };
  for (const auto& v : votes) {
    SCOPED_TRACE(v.what);
    const auto id = stored("bob", false, "bob", [&](auto& m) {
      m.poll = store::StoredPoll{"Lunch?", {"pizza", "soup"}, true, close};
    });
    if (v.held) {
      auto db = shared_->db();
      // Written straight to the store, ten milliseconds before the close, so that the held vote
      // does not itself depend on the rule under test.
      ASSERT_TRUE(store::reactions(*db).set(id, "bob", v.held, close - 10).value_or(false));
    }
    auto r = intake_->on_envelope(*this, seal(bob_, react(id, "alice", v.sent)), ++seq_, v.at);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(events_of<events::MessageUpdated>(*r), v.taken ? 1 : 0);
    const auto now = reactions_on(id);
    // A refused change must leave the earlier state. For the withdrawn vote, sent is "" but not
    // taken, so the held vote is still expected; a refused first vote leaves nothing.
    const std::string want = v.taken ? v.sent : (v.held ? v.held : "");
    if (want.empty()) {
      EXPECT_TRUE(now.empty());
    } else {
      ASSERT_EQ(now.size(), 1u);
      EXPECT_EQ(now[0].second, want);
    }
  }
}

TEST_F(ChangesTest, AReceivedCloseEndsTheVotingAtTheServicesTime) {
  const std::string one = "1\xEF\xB8\x8F\xE2\x83\xA3";
  // Stored as outgoing, so the poll is alice's own and her other device may close it. That device
  // names the chat "bob", while bob's vote below names "alice".
  const auto id = stored("bob", true, "bob", [](auto& m) {
    m.poll = store::StoredPoll{"Lunch?", {"pizza", "soup"}, false};
  });
  // Alice's other device closes her poll; the service took that close at t.
  const std::int64_t t = 1'700'000'000'900;
  auto c = edit(id, "bob", "Lunch? (closed)");
  auto* p = c.mutable_edit()->mutable_new_text()->mutable_poll();
  p->set_question("Lunch?");
  p->add_options("pizza");
  p->add_options("soup");
  p->set_closed(true);
  ASSERT_TRUE(intake_->on_envelope(*this, seal(two_, c), ++seq_, t).has_value());
  ASSERT_TRUE(message(id)->poll->closed);
  // The edit itself claims 5000, the default of edit(). The closing time comes from the service
  // instead, so a sender's clock does not decide which votes count.
  EXPECT_EQ(message(id)->poll->closed_at_ms, t);
  // One millisecond after the recorded close. The envelope is handled without an error, but the
  // vote is not stored.
  ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, react(id, "alice", one)), ++seq_, t + 1));
  EXPECT_TRUE(reactions_on(id).empty());
}

// A change is dated no earlier than what it changes, whatever the service stamped it: a
// close no earlier than the poll or a vote it holds (else the votes shown stop counting), an
// edit no earlier than its message.
TEST_F(ChangesTest, AChangeIsDatedNoEarlierThanWhatItChanges) {
  const std::string one = "1\xEF\xB8\x8F\xE2\x83\xA3";
  const std::int64_t vote = 1'700'000'000'000;
  // The expected closing time is the later of the stamp and the vote: stamps of 1 and vote - 1
  // both become vote, while vote + 5 is kept as it is.
  const struct {
    const char* what;
    std::int64_t stamped;
    std::int64_t closed_at;
  } closes[] = {
      {"a close stamped at 1 ms", 1, vote},
      {"a close stamped before the vote", vote - 1, vote},
      {"a close stamped after the vote", vote + 5, vote + 5},
  };
  for (const auto& k : closes) {
    SCOPED_TRACE(k.what);
    const auto id = stored("bob", true, "bob", [](auto& m) {
      m.poll = store::StoredPoll{"Lunch?", {"pizza", "soup"}, false};
    });
    // The vote has to be in the store before the close arrives, because its time sets the lower
    // limit for the closing time.
    ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, react(id, "alice", one)), ++seq_, vote));
    auto c = edit(id, "bob", "Lunch? (closed)", 2);
    auto* p = c.mutable_edit()->mutable_new_text()->mutable_poll();
    p->set_question("Lunch?");
    p->add_options("pizza");
    p->add_options("soup");
    p->set_closed(true);
    ASSERT_TRUE(intake_->on_envelope(*this, seal(two_, c), ++seq_, k.stamped).has_value());
    const auto m = message(id);
    ASSERT_TRUE(m->poll->closed);
    EXPECT_EQ(m->poll->closed_at_ms, k.closed_at);
    // The edit claims 2, but the message was sent at 1000, so 1000 is stored. The edited time and
    // the closing time each have their own lower limit.
    EXPECT_EQ(m->edited_at, 1000);
    EXPECT_EQ(reactions_on(id), (std::vector<std::pair<std::string, std::string>>{{"bob", one}}));
  }
  const auto plain = stored("bob", false);
  // Here both times are too early, 2 from the sender and 1 from the service. The edit still
  // applies and is dated at the message's own time.
  ASSERT_TRUE(intake_->on_envelope(*this, seal(bob_, edit(plain, "alice", "later", 2)), ++seq_, 1));
  EXPECT_EQ(message(plain)->text, "later");
  EXPECT_EQ(message(plain)->edited_at, 1000);
}

TEST_F(ChangesTest, HostileTargetsChangeNothing) {
  const auto id = stored("bob", false);
  const std::string known = raw_[id];
  // An unknown id, an id of the wrong size, another chat, and no conversation at all from
  // an own device: each is ignored and stores nothing.
  const std::string bad_ids[] = {std::string(16, 'z'), known.substr(0, 15), known + "x",
                                 std::string()};
  for (const auto& bad : bad_ids) {
    // The helpers look the id up in raw_, so replacing the bytes under one made-up key sends each
    // bad id through all three kinds of change.
    raw_["bad"] = bad;
    EXPECT_TRUE(from(bob_, edit("bad", "alice", "changed")).empty());
    EXPECT_TRUE(from(bob_, remove("bad", "alice", true)).empty());
    EXPECT_TRUE(from(bob_, react("bad", "alice", "x")).empty());
  }
  // Everything else in this edit is valid: a real message, the author's account and a known
  // device. Without a conversation it is still ignored.
  auto no_chat = edit(id, "bob", "changed");
  no_chat.mutable_edit()->clear_conversation();
  EXPECT_TRUE(from(two_, no_chat).empty());
  // Just the message stored at the top is there, so none of the bad ids made the intake create a
  // row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(message(id)->text, "original");
  EXPECT_FALSE(message(id)->edited_at);
}

TEST_F(ChangesTest, OneReactionPerSenderWithinSixteenCharacters) {
  const auto id = stored("bob", false);
  // Each of these characters takes four bytes in UTF-8, 64 in all. The limit therefore counts
  // characters and not bytes, and the spaces around them are removed before counting.
  const std::string sixteen = "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀";
  from(bob_, react(id, "alice", "  " + sixteen + " "));
  ASSERT_EQ(reactions_on(id).size(), 1u);
  EXPECT_EQ(reactions_on(id)[0].second, sixteen);
  // A seventeenth character makes the whole reaction invalid. It is not shortened, and the earlier
  // reaction stays.
  EXPECT_TRUE(from(bob_, react(id, "alice", sixteen + "😀")).empty());
  EXPECT_EQ(reactions_on(id)[0].second, sixteen);
  from(bob_, react(id, "alice", "🎉"));
  ASSERT_EQ(reactions_on(id).size(), 1u);
  EXPECT_EQ(reactions_on(id)[0].second, "🎉");
  EXPECT_TRUE(from(bob_, react(id, "alice", "🎉")).empty());  // no change, no event
  // Blank text withdraws the reaction. This is a real change and is announced, unlike the repeated
  // one just before.
  EXPECT_EQ(events_of<events::MessageUpdated>(from(bob_, react(id, "alice", " "))), 1);
  EXPECT_TRUE(reactions_on(id).empty());
  // A tombstone and a view-once message get none.
  const auto gone = stored("bob", false, "bob", [](auto& m) { m.deleted = true; });
  const auto once = stored("bob", false, "bob", [](auto& m) { m.view_once = 1; });
  for (const auto& t : {gone, once}) {
    EXPECT_TRUE(from(bob_, react(t, "alice", "👍")).empty());
    EXPECT_TRUE(reactions_on(t).empty());
  }
}

TEST_F(ChangesTest, DeletingForThisAccountComesOnlyFromOwnDevices) {
  const auto id = stored("bob", false);
  std::filesystem::create_directories(dir_.path() / "media" / id);
  std::ofstream(dir_.path() / "media" / id / "photo.jpg") << "pixels";
  // Bob wrote this message, yet he cannot remove it from alice's account alone. His deletion would
  // have to be one for everyone.
  EXPECT_TRUE(from(bob_, remove(id, "alice", false)).empty());
  ASSERT_TRUE(message(id));
  // Being an own device is not enough: the chat named must also be the one the message is in.
  EXPECT_TRUE(from(two_, remove(id, "carol", false)).empty());  // another chat
  ASSERT_TRUE(message(id));
  // Loads the state again on each call and gives the database handle back on return, so it can be
  // asked before and after a deletion.
  const auto shrink_allowed = [&] {
    auto db = shared_->db();
    return backup::load(*db).value().allow_shrink;
  };
  // The two refused deletions must not have set this, or the backup could shrink without anything
  // having been removed.
  EXPECT_FALSE(shrink_allowed());
  auto events = from(two_, remove(id, "bob", false));
  // The row itself goes, so the event says removed and carries the chat id as well, since the
  // message can no longer be looked up. A deletion for everyone reports an update instead.
  ASSERT_EQ(events.size(), 1u);
  const auto removed = std::get<events::MessageRemoved>(events[0]);
  EXPECT_EQ(removed.message_id, id);
  EXPECT_EQ(removed.chat_id, "bob");
  EXPECT_FALSE(message(id));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "media" / id));
  EXPECT_TRUE(shrink_allowed()) << "a deletion on another own device lets the backup shrink";
}

TEST_F(ChangesTest, ADeletionForEveryoneLeavesATombstoneWithoutReactionsOrMedia) {
  const auto id = stored("bob", false);
  from(carol_, react(id, "alice", "x"));  // not carol's chat: ignored
  {
    auto db = shared_->db();
    // Alice's reaction goes in directly, so that the tombstone has one to clear. Without it the
    // empty list checked below would prove nothing about the deletion.
    ASSERT_TRUE(store::reactions(*db).set(id, "alice", "👍", 1).value_or(false));
  }
  std::filesystem::create_directories(dir_.path() / "media" / id);
  auto events = from(bob_, remove(id, "alice", true));
  ASSERT_EQ(events_of<events::MessageUpdated>(events), 1);
  // The row survives with its text emptied, which is how a repeated deletion can be recognised and
  // passed over without a second event.
  EXPECT_TRUE(message(id)->deleted);
  EXPECT_TRUE(message(id)->text.empty());
  EXPECT_TRUE(reactions_on(id).empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "media" / id));
  EXPECT_TRUE(from(bob_, remove(id, "alice", true)).empty());  // a tombstone already
}

TEST_F(ChangesTest, AnOwnUploadingMessageDeletedFromAnotherDeviceHandsItsUploadOver) {
  // Removing the row and leaving a tombstone are different paths, and both have to hand the upload
  // over. Each round stores its own pair of messages, so nothing carries over.
  for (bool everyone : {false, true}) {
    SCOPED_TRACE(everyone);
    store::StoredVariant waiting;
    waiting.quality = store::MediaQuality::Hd;
    waiting.source_path = (dir_.path() / "hd.jpg").string();
    waiting.key.assign(32, 1);
    waiting.digest.assign(32, 2);
    auto with_hd = [&](store::StoredMessage& m) {
      m.attachment = store::StoredAttachment{};
      m.attachment->kind = store::AttachmentKind::Image;
      m.attachment->variants = {waiting};
    };
    // Stored before the source, whose attachment has to list the follower by id. Both hold the
    // same variant with the same key and digest, so one upload can serve them both.
    const auto follower = stored("carol", true, "bob", with_hd);
    const auto source = stored("bob", true, "bob", [&](store::StoredMessage& m) {
      with_hd(m);
      m.attachment->followers = {follower};
    });
    {
      auto db = shared_->db();
      auto m = store::messages(*db).find(source);
      ASSERT_TRUE(m && *m);
      // The upload is queued for the source alone. Were it dropped along with that message, the
      // follower would wait for a file that nobody sends.
      ASSERT_TRUE(media::queue_uploads(*db, **m, {{store::MediaQuality::Hd, 6, false}}));
    }
    from(two_, remove(source, "bob", everyone));
    auto db = shared_->db();
    EXPECT_TRUE(store::transfers(*db).of(source)->empty());
    // Exactly one transfer has moved to the follower, and it is still an upload. The deletion
    // neither lost it nor doubled it.
    auto taken = store::transfers(*db).of(follower);
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->size(), 1u);
    EXPECT_TRUE(taken->front().upload);
  }
}

TEST_F(ChangesTest, AFailedStoreWriteRollsBackAndAnnouncesNothing) {
  const auto id = stored("bob", false);
  {
    auto db = shared_->db();
    // The trigger makes SQLite abort each update of a message row, which stands in for a write
    // error in the middle of handling an envelope. Reading still works, so the state can be
    // checked while it is in place.
    auto stmt = db->connection().prepare(
        "CREATE TRIGGER no_updates BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, 'disk "
        "full'); END");
    ASSERT_TRUE(stmt && stmt->run());
  }
  auto failed = deliver(seal(bob_, edit(id, "alice", "changed")), 1);
  EXPECT_FALSE(failed.has_value());
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(message(id)->text, "original");
  // The envelope's number is not recorded when its change fails. Otherwise the message would count
  // as handled although the edit was lost.
  EXPECT_EQ(stored_last_seq(), 0u);
  {
    auto db = shared_->db();
    auto stmt = db->connection().prepare("DROP TRIGGER no_updates");
    ASSERT_TRUE(stmt && stmt->run());
  }
  last_seq_ = 0;
  // With the trigger gone, a newly sealed edit goes through, so the failure left nothing behind
  // that blocks later changes.
  auto again = deliver(seal(bob_, edit(id, "alice", "changed", 6000)), 2);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(events_of<events::MessageUpdated>(*again), 1);
  EXPECT_EQ(message(id)->text, "changed");
}

TEST_F(ChangesTest, AFailureLateInADeletionOrReactionLeavesNothingHalfDone) {
  const auto id = stored("bob", false);
  {
    auto db = shared_->db();
    // This has to come before the triggers. The insert trigger would refuse it, and the delete
    // trigger fires per row, so without a reaction to remove the deletion would succeed.
    ASSERT_TRUE(store::reactions(*db).set(id, "alice", "👍", 1).value_or(false));
    // The tombstone is written first; removing its reactions fails after it.
    auto stmt = db->connection().prepare(
        "CREATE TRIGGER no_reaction_change BEFORE DELETE ON reactions BEGIN SELECT RAISE(ABORT, "
        "'disk full'); END");
    ASSERT_TRUE(stmt && stmt->run());
    // Covers the second half of the test: bob holds no reaction yet, so his has to be inserted and
    // fails there.
    auto insert = db->connection().prepare(
        "CREATE TRIGGER no_reaction_insert BEFORE INSERT ON reactions BEGIN SELECT RAISE(ABORT, "
        "'disk full'); END");
    ASSERT_TRUE(insert && insert->run());
  }
  EXPECT_FALSE(deliver(seal(bob_, remove(id, "alice", true)), ++seq_).has_value());
  EXPECT_FALSE(deliver(seal(bob_, react(id, "alice", "🎉")), ++seq_).has_value());
  EXPECT_TRUE(emitted.empty());
  EXPECT_FALSE(message(id)->deleted);
  // The tombstone had already emptied the text when the later step failed. Finding "original"
  // again shows that both steps share one transaction.
  EXPECT_EQ(message(id)->text, "original");
  EXPECT_EQ(reactions_on(id), (std::vector<std::pair<std::string, std::string>>{{"alice", "👍"}}));
  EXPECT_EQ(stored_last_seq(), 0u);
}

TEST_F(ChangesTest, BotButtonsFollowWhoShowedThem) {
  auto with_buttons = [](bool a_pressed) {
    // The flag is captured by value because the returned function runs later, inside stored(),
    // when the outer call has ended.
    return [a_pressed](store::StoredMessage& m) {
      m.buttons = {{"a", "A", 0, a_pressed}, {"b", "B", 0, false}};
    };
  };
  auto press = [&](const std::string& id, const std::string& button) {
    v1::Content c;
    c.set_version(1);
    auto* p = c.mutable_bot_button_press();
    p->set_message_id(raw_[id]);
    *p->mutable_conversation() = conv("alice");
    p->set_button_id(button);
    return c;
  };
  // Alice's buttons pressed by bob: reported while none is marked, nothing stored.
  const auto mine = stored("bob", true, "bob", with_buttons(false));
  EXPECT_TRUE(from(bob_, press(mine, "zz")).empty());
  // The same button twice gives two events. Nothing is stored for alice's own buttons, so a second
  // press cannot be told from the first.
  for (int i = 0; i < 2; ++i) {
    auto events = from(bob_, press(mine, "b"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<events::ButtonPressed>(events[0]).button_id, "b");
  }
  EXPECT_FALSE(message(mine)->buttons[1].pressed);
  const auto marked = stored("bob", true, "bob", with_buttons(true));
  EXPECT_TRUE(from(bob_, press(marked, "b")).empty());
  // Bob's buttons: his press moves the mark; a repeat changes nothing.
  const auto his = stored("bob", false, "bob", with_buttons(true));
  EXPECT_EQ(events_of<events::MessageUpdated>(from(bob_, press(his, "b"))), 1);
  EXPECT_FALSE(message(his)->buttons[0].pressed);
  EXPECT_TRUE(message(his)->buttons[1].pressed);
  EXPECT_TRUE(from(bob_, press(his, "b")).empty());
  // Disabling drops the unpressed buttons once; with every button pressed it is quiet.
  v1::Content off;
  off.set_version(1);
  off.mutable_bot_buttons_disabled()->set_message_id(raw_[his]);
  *off.mutable_bot_buttons_disabled()->mutable_conversation() = conv("alice");
  EXPECT_EQ(events_of<events::MessageUpdated>(from(bob_, off)), 1);
  // b stays because the press above had marked it, and a goes because it had lost its mark.
  // Sending the same content again finds nothing left to drop.
  ASSERT_EQ(message(his)->buttons.size(), 1u);
  EXPECT_EQ(message(his)->buttons[0].id, "b");
  EXPECT_TRUE(from(bob_, off).empty());
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
