// Fetched posts of a v2 group become stored messages through the round's drain: a member's
// post is stored once with one event, the session it advanced is written back after the
// batch, posts that wait for a key stay pending in order, and every malformed or hostile
// post is consumed without storing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "group_engine/intake_fixture.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

// Two rounds go through the drain. The first shows that a session announced by post 1 serves post
// 2 of the same batch. The second replays entries 1 and 2 beside a new 3, so the texts grow from
// two to three, not to five, and the count of events grows with them.
TEST_F(IntakeTest, PostsAreStoredOnceAndTheirSessionIsWrittenAfterTheBatch) {
  hold_key();
  Poster a(admin, epoch_key());
  // The last argument decides whether the post carries its session's announcement. Only the first
  // does, so the second opens by nothing but the session that the first one set up.
  auto first = a.post(1, text("one", '1'), true);
  auto second = a.post(2, text("two", '2'), false);
  round({first, second});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"one", "two"}));
  EXPECT_EQ(added, std::vector<std::string>({"one", "two"}));
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(gv2->dirty_sessions.empty());
  // An empty dirty set would also be seen if the session had never been marked, so the stored
  // session is checked as well.
  EXPECT_TRUE(session_stored(a));
  EXPECT_EQ(key_fetches, 0) << "the second post found the session the first one announced";
  {
    auto db = engine().shared().db();
    // A page of one row holds the newest message, here "two", whose place in the log must
    // therefore be 2.
    auto newest = store::messages(*db).page(kChat, store::SubFilter{}, std::nullopt, 1);
    ASSERT_TRUE(newest && newest->size() == 1);
    EXPECT_EQ(newest->front().sender, admin.user);
    EXPECT_FALSE(newest->front().outgoing);
    auto ref = group_log::post_ref(*db, newest->front().id);
    ASSERT_TRUE(ref && *ref);
    EXPECT_EQ((*ref)->gseq, 2u) << "reactions and seen marks address the post by its place";
  }

  // The same entries again (a crash before the cursor moved) and the next post of the
  // session, which opens from the stored session: nothing twice.
  auto third = a.post(3, text("three", '3'), false);
  round({first, second, third});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"one", "two", "three"}));
  EXPECT_EQ(added, std::vector<std::string>({"one", "two", "three"}));
  // The third post carries no announcement either; a count still at zero shows that its session
  // came from the store and not from the service.
  EXPECT_EQ(key_fetches, 0);
}

// A plausible service time is kept as it is: five seconds ago stays five seconds ago. A time one
// day ahead (86,400,000 ms) is cut to 600,000 ms, ten minutes, past this clock. Zero and the
// largest 64-bit value count as no time at all and give the clock's own.
TEST_F(IntakeTest, APostsServiceTimeIsTakenWithinTheClocksBounds) {
  hold_key();
  Poster a(admin, epoch_key());
  // The clock is read once and the rows are compared for exact equality, so the fixture's clock
  // must not move while the rounds run.
  const std::int64_t now = engine().shared().now_ms();
  struct Case {
    std::int64_t service;
    std::int64_t sent_at;
  } cases[] = {
      {std::numeric_limits<std::int64_t>::max(), now},  // garbage: this clock's time
      {0, now},
      {now + 86'400'000, now + 600'000},  // far ahead: at most the lead
      {now - 5'000, now - 5'000},
  };
  // The place in the log also serves as the message text, which ties each stored row to its case.
  // The character made from it is a digit only up to nine cases.
  std::uint64_t gseq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    ++gseq;
    const std::string body = std::to_string(gseq);
    // One poster serves all the cases, so only place 1 announces the session; the later posts open
    // by the session already held.
    auto post = a.post(gseq, text(body, static_cast<char>('0' + gseq)), gseq == 1);
    post.set_server_time_ms(c.service);
    round({post});
    auto db = engine().shared().db();
    auto rows = store::messages(*db).page(kChat, store::SubFilter{}, std::nullopt, 100);
    ASSERT_TRUE(rows);
    // The row is looked up by its text, because the cases differ in their times and the check
    // should not lean on the order of the page.
    const auto m =
        std::find_if(rows->begin(), rows->end(), [&](const auto& r) { return r.text == body; });
    ASSERT_NE(m, rows->end());
    EXPECT_EQ(m->sent_at, c.sent_at);
  }
}

// The epoch key is held back until after the first round. The entries are handed in as 2, 1 and
// must be kept as 1, 2: post 1 carries the announcement, and post 2 cannot be opened before it.
TEST_F(IntakeTest, PostsWaitingForTheEpochKeyStayPendingInOrderUntilItComes) {
  Poster a(admin, epoch_key());
  auto first = a.post(1, text("one", '1'), true);
  auto second = a.post(2, text("two", '2'), false);
  round({second, first});
  EXPECT_TRUE(stored_texts().empty());
  std::vector<std::uint64_t> gseqs;
  for (const auto& p : pending()) {
    v1::GroupLogEntry e;
    ASSERT_TRUE(e.ParseFromString(p));
    gseqs.push_back(e.gseq());
  }
  EXPECT_EQ(gseqs, std::vector<std::uint64_t>({1, 2}));
  hold_key();
  // A round without new entries is enough to take up what was pending, so a key that arrives while
  // the log is quiet still frees the posts.
  round({});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"one", "two"}));
  EXPECT_TRUE(pending().empty());
}

// An admin key of the chain is the chain's word, whatever one device list says; once the
// device layer saw its device leave, it acts for nobody: its own posts and those of a member
// whose certificate it issued wait, still sealed, until its user binds it again.
TEST_F(IntakeTest, PostsLeaningOnABarredKeyWaitUntilItIsBoundAgain) {
  hold_key();
  // This device is the control of the test: its certificate comes from the owner, so a bar on the
  // admin's key must not touch its post.
  const Device second{"second member"};
  listed.emplace(second.user, second.key());
  // The member's own device stays in good standing throughout; its posts lean on the admin only
  // through the issuer of this certificate.
  const auto by_admin =
      groups_v2::issue_cert(genesis, member.user, false, true, 0, 0, admin.proposer());
  const auto by_owner =
      groups_v2::issue_cert(genesis, second.user, false, true, 0, 0, owner.proposer());
  const std::pair<std::string, std::string> admins_device(admin.user, admin.key());

  // One answer leaves the admin's device out: nothing is barred, everything counts.
  listed.erase(admins_device);
  // The device is gone from both sets, but nothing has been put into "left". Absence alone must
  // not bar a key, or one incomplete device list would silence an admin.
  bound.erase(admins_device);
  Poster a(admin, epoch_key());
  Poster m(member, epoch_key(), kGroupId, &by_admin);
  round({a.post(1, text("admin 1", '1'), true), m.post(2, text("member 1", '2'), true)});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"admin 1", "member 1"}));
  EXPECT_TRUE(load()->barred_keys.empty());

  // The device layer saw it leave: a new session of it bars it, and then the next post of
  // its stored session, a new session of the member it certified, and a post of another
  // member certified by the owner are judged.
  left.insert(admins_device);
  Poster a2(admin, epoch_key());
  Poster m2(member, epoch_key(), kGroupId, &by_admin);
  Poster s(second, epoch_key(), kGroupId, &by_owner);
  // This post belongs to the session stored in the first round, so it has no announcement that
  // could be judged. It shows that the bar also reaches sessions accepted earlier.
  const auto admins_next = a.post(4, text("admin 1b", '4'), false);
  auto copy = admins_next;  // anyone may post the same bytes again
  // The bytes stay the same and only the place changes to 8, so a store keyed by place alone would
  // hold the post twice.
  copy.set_gseq(8);
  // Place 3 has to come first, since its announcement is what brings the bar about. Places 3, 4, 5
  // and 6 are then held back, 7 is stored, and 8 repeats the content of 4: four posts are kept,
  // not five.
  round({a2.post(3, text("admin 2", '3'), true), admins_next,
         m2.post(5, text("member 2", '5'), true), m.post(6, text("member 1b", '6'), false),
         s.post(7, text("second member", '7'), true), copy});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"admin 1", "member 1", "second member"}));
  EXPECT_EQ(load()->barred_keys, std::vector<std::string>({admin.key()}));
  EXPECT_EQ(load()->barred_posts.size(), 4u) << "the copy is kept once";
  EXPECT_TRUE(pending().empty()) << "what waits for the bar does not hold up the log";

  // Bound again: what waited is taken, in its order, each once.
  left.erase(admins_device);
  listed.insert(admins_device);
  bound.insert(admins_device);
  // The sets above belong to the fixture and are edited directly, so the change counter in gv2 is
  // raised by hand beside them.
  ++gv2->device_lists_changed;
  // The result is looked at after two rounds, so the test does not demand that a single drain both
  // lifts the bar and stores every post.
  round({});
  round({});
  // "second member" was stored a round earlier than the four texts before it, yet stands last: the
  // list follows the places in the log, 3 to 7, and not the time of storing.
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"admin 1", "member 1", "admin 2", "admin 1b",
                                                      "member 2", "member 1b", "second member"}));
  EXPECT_TRUE(load()->barred_keys.empty());
  EXPECT_TRUE(load()->barred_posts.empty());
  round({});
  // Eight entries were posted and seven texts remain; the copy at place 8 adds nothing, even on a
  // further round.
  EXPECT_EQ(stored_texts().size(), 7u);
}

// Most cases start from a good post and spoil a single thing, so the refusal can be laid to that
// one thing. Each entry goes alone through a round and must leave no text, no event and nothing
// pending; an entry kept as pending would be tried again and hold up what follows.
TEST_F(IntakeTest, MalformedAndHostilePostsAreConsumedWithoutEffect) {
  hold_key();
  struct Case {
    const char* name;
    std::function<v1::GroupLogEntry(IntakeTest&)> make;
    // The number of times the service may be asked for a session key. Zero is the default because
    // a post that is bad in itself has to be refused without a request.
    int fetches = 0;
  };
  const Case cases[] = {
      {"ciphertext that is no ciphertext",
       [](IntakeTest&) {
         v1::GroupLogEntry e;
         e.set_gseq(1);
         // Each of these bytes has its continuation bit set, so they never complete a protobuf tag
         // and parsing fails before there is a session to look up.
         e.set_ciphertext("\xff\xff\xff");
         return e;
       }},
      {"a control post carrying a chat message",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("sneaked", 's'), true);
         // Only the outer kind changes. The sealed content is still a chat message, and it must
         // not reach the chat by way of a control post.
         e.set_kind(v1::Control);
         return e;
       }},
      {"a post of an unknown kind",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("odd", 'o'), true);
         e.set_kind(static_cast<v1::GroupLogKind>(9));
         return e;
       }},
      {"an announcement of a device the sender does not have",
       [](IntakeTest& t) {
         // The stranger seals under the right epoch key, so the announcement can be opened; what
         // fails is the device behind it.
         Poster p(t.stranger, t.epoch_key());
         return p.post(1, text("stranger", 'x'), true);
       }},
      {"an entry naming another sender than the announcement",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("forged", 'f'), true);
         // The owner is a real member too, so the name on the entry is plausible by itself. Only
         // its disagreement with the announcement, made by the admin's device, gives the post
         // away.
         e.set_sender_user_id(t.owner.user);
         return e;
       }},
      {"an announcement of another group",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key(), std::string(16, '\x43'));
         return p.post(1, text("elsewhere", 'e'), true);
       }},
      {"a plaintext naming another announcement",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         // The callback changes the plaintext before it is encrypted, so the message decrypts
         // without error and only the hash inside it disagrees. The next case does the same with
         // the session id.
         return p.post(1, text("swapped", 'w'), true, [](v1::GroupPlaintext& pl) {
           pl.set_announcement_hash(std::string(32, 'h'));
         });
       }},
      {"a plaintext naming another session",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         return p.post(1, text("swapped", 'w'), true,
                       [](v1::GroupPlaintext& pl) { pl.set_session_id(std::string(32, 'z')); });
       }},
      {"a session id that is no key",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("long id", 'l'), false);
         v1::GroupCiphertext c;
         c.ParseFromString(e.ciphertext());
         // Without an announcement, the session id is all there is to look a key up by. An id of
         // 4096 bytes has to be refused for its form, with no fetch, unlike the unknown but
         // well-formed session further down, which costs one.
         c.set_session_id(std::string(4096, 'i'));
         e.set_ciphertext(c.SerializeAsString());
         return e;
       }},
      {"a damaged megolm message",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("damaged", 'd'), true);
         v1::GroupCiphertext c;
         c.ParseFromString(e.ciphertext());
         // Half of the message is cut off while the wrapper around it still parses, so the failure
         // comes as late as the megolm layer, after the announcement was read.
         c.set_megolm(c.megolm().substr(0, c.megolm().size() / 2));
         e.set_ciphertext(c.SerializeAsString());
         return e;
       }},
      {"a post without an announcement the service does not know",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         // Here the id is well formed and merely unknown, so the service is asked once. It has no
         // announcement to give, and the post is consumed instead of waiting for one.
         return p.post(1, text("unknown", 'u'), false);
       },
       1},
      {"an announcement sealed under another key",
       [](IntakeTest& t) {
         // The commitment is computed from the same bytes, so this is a valid key for the same
         // group and epoch 0. It is wrong only in differing from the key this device holds.
         auto other = *group_keys::EpochKey::from_bytes(
             kGroupId, 0, std::string(32, 'q'),
             group_keys::epoch_commitment(std::string(32, 'q'), kGroupId, 0));
         Poster p(t.admin, std::move(other));
         return p.post(1, text("other key", 'k'), true);
       }},
      {"the own device's post",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("mine", 'm'), true);
         e.set_sender_user_id(kUser);
         e.set_sender_device_id(kDevice);
         return e;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Only the fetch counter starts afresh for each case. Texts and events are not cleared, so
    // anything that slips through in one case also fails the cases after it.
    key_fetches = 0;
    round({k.make(*this)});
    EXPECT_TRUE(stored_texts().empty());
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(pending().empty()) << "consumed, not kept";
    EXPECT_EQ(key_fetches, k.fetches);
  }
  // The group still takes a good post afterwards.
  Poster good(admin, epoch_key());
  // The good post takes place 1, the same as the refused ones, which shows that a refused entry
  // does not use up its place.
  round({good.post(1, text("fine", 'g'), true)});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"fine"}));
}

// Both keys are saved first, so no entry has to wait. Of the four entries in the first round only
// place 2 extends the chain, and the refusal at place 1 must not stop it. The second round brings
// another state built on genesis, which competes with the one already taken.
TEST_F(IntakeTest, SealedStatesExtendTheChainAndAStateOfAHeldVersionMarksAFork) {
  const std::string state_key(32, 't');
  {
    auto db = engine().shared().db();
    group_log::V2Keys keys;
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    keys.state_key = crypto::SecretBytes::from_text(state_key);
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  std::vector<std::string> changed;
  // Events without a chat id are passed over. The list must end with one entry, so the refused
  // states and the copy may not announce a change.
  shared->listen([&](const Event& e) {
    if (auto* g = std::get_if<events::GroupChanged>(&e); g && !g->chat_id.empty())
      changed.push_back(g->chat_id);
  });
  const auto renamed =
      successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  const auto by_stranger =
      successor(genesis, stranger, [](v1::GroupStateV2& s) { s.set_name("Taken"); });
  // Renamed and Rival are both built from genesis and so claim the same version with different
  // content.
  const auto rival = successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Rival"); });
  round({state_entry(1, by_stranger, state_key),         // refused by the rules
         state_entry(2, renamed, state_key),             // taken
         state_entry(3, renamed, std::string(32, 'x')),  // does not open
         state_entry(4, renamed, state_key)});           // a copy of what is held
  EXPECT_TRUE(pending().empty());
  auto r = load();
  // Genesis and Renamed make two. The copy at place 4 has the version of a held state too, but
  // also its content, so it is no fork.
  ASSERT_EQ(r->states.size(), 2u);
  EXPECT_FALSE(r->fork);
  // The chain kept in memory has to move with the stored record, since both are consulted.
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "Renamed");
  EXPECT_EQ(changed, std::vector<std::string>({kChat}));
  {
    auto db = engine().shared().db();
    auto row = store::groups(*db).record(kChat);
    ASSERT_TRUE(row && *row) << "the legacy row follows the new tip";
  }
  round({state_entry(5, rival, state_key)});
  EXPECT_TRUE(load()->fork);
  // The rival only sets the mark; the state taken first stays the tip.
  EXPECT_EQ(load()->states.size(), 2u);
}

// The post at place 2 could be opened with the epoch key held here, yet it waits behind the state.
// A state that does not open under a held key is dropped, as in the test above; one whose key is
// missing may still open later, so it is kept.
TEST_F(IntakeTest, ASealedStateWithoutTheStateKeyHoldsItAndWhatFollows) {
  hold_key();
  Poster a(admin, epoch_key());
  const auto renamed =
      successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  round({state_entry(1, renamed, std::string(32, 't')), a.post(2, text("after", '2'), true)});
  EXPECT_EQ(pending().size(), 2u);
  EXPECT_TRUE(stored_texts().empty());
}

TEST_F(IntakeTest, RosterDeltasCarriedByControlPostsAreFiledInTheRecord) {
  const std::string roster_key(32, 'r');
  {
    auto db = engine().shared().db();
    group_log::V2Keys keys;
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    keys.roster_key = crypto::SecretBytes::from_text(roster_key);
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  // A delta of the member roster by the owner against the held state, and one naming a
  // state this device does not hold yet.
  auto delta_post = [&](Poster& p, std::uint64_t gseq, std::uint64_t version) {
    // The delta is built against a copy of genesis with the version replaced: 1 names the held
    // state, 7 one that is not known here. The delta's bytes are returned beside the entry, so the
    // record can be compared with exactly what was sent.
    v1::GroupRosterDeltaBody body;
    body.set_op(groups_v2::kRosterAdd);
    body.set_user_id("newcomer-" + std::to_string(gseq));
    body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Member));
    GroupV2State named = genesis;
    named.state.set_version(version);
    auto d = groups_v2::build_delta(named, {}, "", body, owner.proposer());
    v1::Content inner;
    *inner.mutable_group_roster_delta() = d;
    auto e = p.post(gseq, text("ignored", static_cast<char>('0' + gseq)), gseq == 1,
                    [&](v1::GroupPlaintext& pl) {
                      // The chat text is removed and the delta goes in sealed under the roster
                      // key, so the epoch key alone opens the post but not the roster change
                      // within it.
                      pl.clear_content();
                      pl.set_roster_sealed(group_log::seal(roster_key, "member-roster", kGroupId,
                                                           inner.SerializeAsString()));
                    });
    e.set_kind(v1::Control);
    return std::pair(e, d.SerializeAsString());
  };
  Poster a(owner, epoch_key());
  auto [held, held_delta] = delta_post(a, 1, 1);
  auto [ahead, ahead_delta] = delta_post(a, 2, 7);
  round({held, ahead});
  auto r = load();
  EXPECT_EQ(r->member_deltas, std::vector<std::string>({held_delta}));
  // A delta ahead of the chain is neither dropped nor filed with the others; it waits in the
  // record until its state is known.
  ASSERT_EQ(r->pending_deltas.size(), 1u);
  EXPECT_EQ(r->pending_deltas[0], std::pair(false, ahead_delta));
  EXPECT_TRUE(gv2->pending_deltas.empty());
  EXPECT_TRUE(stored_texts().empty());
  // The same posts again file nothing twice.
  round({held});
  // The replayed delta has the same bytes as the one on file, so the count stays at one.
  EXPECT_EQ(load()->member_deltas.size(), 1u);
}

// Writing gives the object form; reading also takes a bare array of the two lists by position. Key
// order and unknown keys do not matter, but a missing or repeated key, a third list, a number
// above 255 such as 256, trailing text and empty input are refused.
TEST(InRecTest, ReadsBothFormsAndRefusesAnythingElse) {
  const InRec rec{{1, 2}, {3}};
  EXPECT_EQ(rec.to_json(), R"({"pickle":[1,2],"announcement_hash":[3]})");
  struct Case {
    const char* text;
    bool reads;
  } cases[] = {
      {R"({"pickle":[1,2],"announcement_hash":[3]})", true},
      {R"({"announcement_hash":[3],"extra":{"a":1},"pickle":[1,2]})", true},
      {R"([[1,2],[3]])", true},
      {R"({"pickle":[1,2]})", false},
      {R"({"pickle":[1,2],"pickle":[1],"announcement_hash":[3]})", false},
      {R"([[1,2]])", false},
      {R"([[1,2],[3],[4]])", false},
      {R"({"pickle":[1,256],"announcement_hash":[3]})", false},
      {R"({"pickle":[1,2],"announcement_hash":[3]} x)", false},
      {"", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    auto r = InRec::from_json(k.text);
    EXPECT_EQ(r.has_value(), k.reads);
    // A refused text yields no value, so the fields are compared only for the forms that read.
    if (r) {
      EXPECT_EQ(r->pickle, rec.pickle);
      EXPECT_EQ(r->announcement_hash, rec.announcement_hash);
    }
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
