// Fetched posts of a v2 group become stored messages through the round's drain: a member's
// post is stored once with one event, the session it advanced is written back after the
// batch, posts that wait for a key stay pending in order, and every malformed or hostile
// post is consumed without storing anything.
#include "messenger/group_engine/intake.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "crypto/megolm/sender_session.h"
#include "group_fixture.h"
#include "group_log.pb.h"
#include "messenger/group_engine/rounds.h"
#include "messenger/groups/epoch_keys.h"
#include "messenger/groups/group_seal.h"
#include "messenger/groups/key_record.h"
#include "messenger/groups/post_refs.h"
#include "messenger/groups/sender_sessions.h"
#include "messenger/inbound/view.h"
#include "proto/conversation.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::Device;
using groups_v2::testing::genesis_state;
using groups_v2::testing::sign_state;
using groups_v2::testing::successor;

const std::string kEpochKey(32, 'k');

// A device of the group that posts: its own outbound session, announced under the epoch key.
struct Poster {
  const Device& device;
  group_keys::EpochKey key;
  crypto::megolm::OutboundSenderSession session{crypto::megolm::OutboundGroupSession::create(),
                                                {}, 0, 0};
  v1::GroupSenderKey announcement;

  Poster(const Device& d, group_keys::EpochKey k, std::string group_id = kGroupId)
      : device(d), key(std::move(k)) {
    std::copy(group_id.begin(), group_id.end(), session.group_id.begin());
    group_keys::DeviceAnnouncer a{d.user, 1, d.key(), d.signer()};
    announcement = group_keys::announce(session, a, nullptr, 1);
  }
  std::string session_id() const {
    const auto& sid = session.session.session_id();
    return {sid.begin(), sid.end()};
  }
  // The next post of the session as the service logs it.
  v1::GroupLogEntry post(std::uint64_t gseq, const v1::Content& content, bool announce,
                         const std::function<void(v1::GroupPlaintext&)>& edit = {}) {
    v1::GroupPlaintext p;
    p.set_session_id(session_id());
    if (announce) p.set_announcement_hash(group_keys::announcement_hash(announcement));
    *p.mutable_content() = content;
    if (edit) edit(p);
    const std::string bytes = p.SerializeAsString();
    auto megolm = session.session.encrypt(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    v1::GroupCiphertext c;
    c.set_session_id(session_id());
    c.set_megolm(std::string(megolm.begin(), megolm.end()));
    if (announce) c.set_sealed_announcement(key.seal(announcement.SerializeAsString()));
    v1::GroupLogEntry e;
    e.set_gseq(gseq);
    e.set_server_time_ms(1000 + static_cast<std::int64_t>(gseq));
    e.set_sender_user_id(device.user);
    e.set_sender_device_id(1);
    e.set_kind(v1::Message);
    e.set_epoch(0);
    e.set_ciphertext(c.SerializeAsString());
    e.set_envelope_id(std::string(16, static_cast<char>('a' + gseq)));
    return e;
  }
};

v1::Content text(const std::string& t, char id) {
  v1::Content c;
  c.mutable_chat_message()->set_message_id(std::string(16, id));
  c.mutable_chat_message()->mutable_text()->set_text(t);
  return c;
}

class IntakeTest : public GroupEngineTest {
 public:  // the table of posts below reaches in
  void SetUp() override {
    engine_.emplace(
        make_engine(keyed_state(), [this](EngineParts& parts) { gv2 = install(parts); }));
    gv2->steps.device_of = [this](Engine&, const std::string& user,
                                  std::span<const std::uint8_t> key) -> std::expected<bool, EngineError> {
      const std::string k(reinterpret_cast<const char*>(key.data()), key.size());
      return (user == admin.user && k == admin.key()) || (user == owner.user && k == owner.key());
    };
    shared->listen([this](const Event& e) {
      if (auto* m = std::get_if<events::MessageAdded>(&e)) added.push_back(m->message.message->text);
    });
    link = attach([this](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      if (f.has_group_heads_query()) {
        a.mutable_group_heads();
      } else if (f.has_group_log_fetch()) {
        auto* b = a.mutable_group_batch();
        b->set_group_id(kGroupId);
        for (auto& e : next_batch) *b->add_entries() = e;
        b->set_next_after_gseq(next_batch.empty() ? 0 : next_batch.back().gseq());
        b->set_complete(true);
        next_batch.clear();
      } else if (f.has_group_keys_fetch()) {
        ++key_fetches;
        a.mutable_error()->set_code(v1::Error::NotFound);
      } else {
        return;
      }
      l.push(std::move(a));
    });
    shared->connections.fetch_add(1);
    auto s = genesis_state(owner, {&admin});
    s.set_epoch_commitment(group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
    const auto signed_genesis = sign_state(s, owner);
    genesis = *groups_v2::verify_genesis(signed_genesis, owner.key());
    save(record_of({signed_genesis}));
  }
  void hold_key() {
    auto db = engine().shared().db();
    group_log::V2Keys keys;
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  group_keys::EpochKey epoch_key() {
    return *group_keys::EpochKey::from_bytes(
        kGroupId, 0, kEpochKey, group_keys::epoch_commitment(kEpochKey, kGroupId, 0));
  }
  // One round that fetches `entries`.
  void round(std::vector<v1::GroupLogEntry> entries) {
    next_batch = std::move(entries);
    gv2->mark_due(kChat);
    auto r = gv2_step(engine(), *gv2);
    ASSERT_TRUE(r) << r.error().text();
  }
  std::vector<std::string> stored_texts() {
    auto db = engine().shared().db();
    auto rows = db->messages_where(kChat, store::SubFilter{}, std::nullopt, 100);
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) out.push_back(it->text);
    return out;
  }
  bool session_stored(const Poster& p) {
    auto db = engine().shared().db();
    auto v = db->gv2(InRec::name(kChat, p.session_id()));
    return v && *v && InRec::from_json(std::string((*v)->begin(), (*v)->end()));
  }

  Device owner{"owner"};
  Device admin{"admin"};
  Device stranger{"stranger"};
  GroupV2State genesis;
  std::shared_ptr<Gv2> gv2;
  FakeLink* link = nullptr;
  std::vector<v1::GroupLogEntry> next_batch;
  std::vector<std::string> added;
  int key_fetches = 0;
};

TEST_F(IntakeTest, PostsAreStoredOnceAndTheirSessionIsWrittenAfterTheBatch) {
  hold_key();
  Poster a(admin, epoch_key());
  auto first = a.post(1, text("one", '1'), true);
  auto second = a.post(2, text("two", '2'), false);
  round({first, second});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"one", "two"}));
  EXPECT_EQ(added, std::vector<std::string>({"one", "two"}));
  EXPECT_TRUE(pending().empty());
  EXPECT_TRUE(gv2->dirty_sessions.empty());
  EXPECT_TRUE(session_stored(a));
  EXPECT_EQ(key_fetches, 0) << "the second post found the session the first one announced";
  {
    auto db = engine().shared().db();
    auto newest = db->messages_where(kChat, store::SubFilter{}, std::nullopt, 1);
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
  EXPECT_EQ(key_fetches, 0);
}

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
  round({});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"one", "two"}));
  EXPECT_TRUE(pending().empty());
}

TEST_F(IntakeTest, MalformedAndHostilePostsAreConsumedWithoutEffect) {
  hold_key();
  struct Case {
    const char* name;
    std::function<v1::GroupLogEntry(IntakeTest&)> make;
    int fetches = 0;
  };
  const Case cases[] = {
      {"ciphertext that is no ciphertext",
       [](IntakeTest&) {
         v1::GroupLogEntry e;
         e.set_gseq(1);
         e.set_ciphertext("\xff\xff\xff");
         return e;
       }},
      {"a control post carrying a chat message",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("sneaked", 's'), true);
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
         Poster p(t.stranger, t.epoch_key());
         return p.post(1, text("stranger", 'x'), true);
       }},
      {"an entry naming another sender than the announcement",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("forged", 'f'), true);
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
         return p.post(1, text("swapped", 'w'), true, [](v1::GroupPlaintext& pl) {
           pl.set_announcement_hash(std::string(32, 'h'));
         });
       }},
      {"a plaintext naming another session",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         return p.post(1, text("swapped", 'w'), true, [](v1::GroupPlaintext& pl) {
           pl.set_session_id(std::string(32, 'z'));
         });
       }},
      {"a session id that is no key",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         auto e = p.post(1, text("long id", 'l'), false);
         v1::GroupCiphertext c;
         c.ParseFromString(e.ciphertext());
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
         c.set_megolm(c.megolm().substr(0, c.megolm().size() / 2));
         e.set_ciphertext(c.SerializeAsString());
         return e;
       }},
      {"a post without an announcement the service does not know",
       [](IntakeTest& t) {
         Poster p(t.admin, t.epoch_key());
         return p.post(1, text("unknown", 'u'), false);
       },
       1},
      {"an announcement sealed under another key",
       [](IntakeTest& t) {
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
    key_fetches = 0;
    round({k.make(*this)});
    EXPECT_TRUE(stored_texts().empty());
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(pending().empty()) << "consumed, not kept";
    EXPECT_EQ(key_fetches, k.fetches);
  }
  // The group still takes a good post afterwards.
  Poster good(admin, epoch_key());
  round({good.post(1, text("fine", 'g'), true)});
  EXPECT_EQ(stored_texts(), std::vector<std::string>({"fine"}));
}

// A state entry sealed under the group's state key.
v1::GroupLogEntry state_entry(std::uint64_t gseq, const v1::PublicGroupState& state,
                              const std::string& state_key) {
  v1::GroupCiphertext c;
  c.set_sealed_state(group_log::seal(state_key, "state", kGroupId, state.SerializeAsString()));
  v1::GroupLogEntry e;
  e.set_gseq(gseq);
  e.set_kind(v1::Control);
  e.set_ciphertext(c.SerializeAsString());
  return e;
}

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
  shared->listen([&](const Event& e) {
    if (auto* g = std::get_if<events::GroupChanged>(&e); g && !g->chat_id.empty())
      changed.push_back(g->chat_id);
  });
  const auto renamed = successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
  const auto by_stranger =
      successor(genesis, stranger, [](v1::GroupStateV2& s) { s.set_name("Taken"); });
  const auto rival = successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Rival"); });
  round({state_entry(1, by_stranger, state_key),                // refused by the rules
         state_entry(2, renamed, state_key),                    // taken
         state_entry(3, renamed, std::string(32, 'x')),         // does not open
         state_entry(4, renamed, state_key)});                  // a copy of what is held
  EXPECT_TRUE(pending().empty());
  auto r = load();
  ASSERT_EQ(r->states.size(), 2u);
  EXPECT_FALSE(r->fork);
  EXPECT_EQ(gv2->chains[kChat].back().state.name(), "Renamed");
  EXPECT_EQ(changed, std::vector<std::string>({kChat}));
  {
    auto db = engine().shared().db();
    auto row = db->group(kChat);
    ASSERT_TRUE(row && *row) << "the legacy row follows the new tip";
  }
  round({state_entry(5, rival, state_key)});
  EXPECT_TRUE(load()->fork);
  EXPECT_EQ(load()->states.size(), 2u);
}

TEST_F(IntakeTest, ASealedStateWithoutTheStateKeyHoldsItAndWhatFollows) {
  hold_key();
  Poster a(admin, epoch_key());
  const auto renamed = successor(genesis, owner, [](v1::GroupStateV2& s) { s.set_name("Renamed"); });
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
    v1::GroupRosterDeltaBody body;
    body.set_op(groups_v2::kRosterAdd);
    body.set_user_id("newcomer-" + std::to_string(gseq));
    body.set_log(static_cast<std::int32_t>(groups_v2::RosterLog::Member));
    auto d = groups_v2::build_delta(genesis, {}, "", body, owner.proposer());
    if (version != genesis.state.version()) {
      v1::GroupRosterDeltaBody b;
      b.ParseFromString(d.signed_delta());
      b.mutable_state_ref()->set_state_version(version);
      d.set_signed_delta(b.SerializeAsString());
    }
    v1::Content inner;
    *inner.mutable_group_roster_delta() = d;
    auto e = p.post(gseq, text("ignored", static_cast<char>('0' + gseq)), gseq == 1,
                    [&](v1::GroupPlaintext& pl) {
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
  ASSERT_EQ(r->pending_deltas.size(), 1u);
  EXPECT_EQ(r->pending_deltas[0], std::pair(false, ahead_delta));
  EXPECT_TRUE(gv2->pending_deltas.empty());
  EXPECT_TRUE(stored_texts().empty());
  // The same posts again file nothing twice.
  round({held});
  EXPECT_EQ(load()->member_deltas.size(), 1u);
}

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
    if (r) {
      EXPECT_EQ(r->pickle, rec.pickle);
      EXPECT_EQ(r->announcement_hash, rec.announcement_hash);
    }
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test

namespace orlind::messenger::group_engine::test {
namespace {

std::string uuid(char fill) {
  const std::string raw(16, fill);
  return util::Uuid::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), 16))
      ->to_string();
}

v1::Content edit_of(char id, const std::string& to, const std::string& group = kGroupId) {
  v1::Content c;
  auto* e = c.mutable_edit();
  e->set_message_id(std::string(16, id));
  e->mutable_conversation()->set_group_id(group);
  e->mutable_new_text()->set_text(to);
  e->set_edited_at_ms(5000);
  return c;
}
v1::Content delete_of(char id, bool for_everyone = true) {
  v1::Content c;
  c.mutable_delete_()->set_message_id(std::string(16, id));
  c.mutable_delete_()->set_for_everyone(for_everyone);
  return c;
}
v1::Content reaction_of(char id, const std::string& emoji) {
  v1::Content c;
  c.mutable_reaction()->set_message_id(std::string(16, id));
  c.mutable_reaction()->set_emoji(emoji);
  return c;
}

class GroupChangeTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    hold_key();
    // A message of another group by the same admin, under an id a post could name.
    other_chat = proto::group_chat_id(std::string(16, '\x43'));
    store::StoredMessage m;
    m.id = uuid('z');
    m.peer = other_chat;
    m.sender = admin.user;
    m.text = "elsewhere";
    m.sent_at = 10;
    {
      auto db = engine().shared().db();
      ASSERT_TRUE(db->insert_message(m));
    }
    round({a.post(1, text("by admin", '1'), true), o.post(2, text("by owner", '2'), true)});
    ASSERT_EQ(stored_texts(), std::vector<std::string>({"by admin", "by owner"}));
  }
  std::optional<store::StoredMessage> stored(char id) {
    auto db = engine().shared().db();
    auto m = db->message(uuid(id));
    return m ? *m : std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> reactions(char id) {
    auto db = engine().shared().db();
    const std::vector<std::string> who{admin.user, owner.user};
    return db->reactions_by(uuid(id), who).value_or(decltype(reactions(id)){});
  }

  Poster a{admin, epoch_key()};
  Poster o{owner, epoch_key()};
  std::string other_chat;
  std::uint64_t gseq = 3;
};

TEST_F(GroupChangeTest, HostileChangesChangeNothing) {
  struct Case {
    const char* what;
    Poster* by;
    v1::Content content;
  };
  std::vector<Case> cases = {
      {"edit of another member's message", &a, edit_of('2', "hijacked")},
      {"deletion of another member's message", &a, delete_of('2')},
      {"owner editing an admin's message", &o, edit_of('1', "hijacked")},
      {"edit of a message of another group", &a, edit_of('z', "hijacked")},
      {"edit naming another group's message there", &a,
       edit_of('z', "hijacked", std::string(16, '\x43'))},
      {"deletion of a message of another group", &a, delete_of('z')},
      {"edit of an unknown id", &a, edit_of('q', "hijacked")},
      {"edit with a short id", &a, [] {
         auto c = edit_of('1', "hijacked");
         c.mutable_edit()->set_message_id("short");
         return c;
       }()},
      {"deletion only for this device", &a, delete_of('1', false)},
      {"blank edit", &a, edit_of('1', "  ")},
      {"reaction to a message of another group", &o, reaction_of('z', "x")},
      {"reaction too long to be an emoji", &o, reaction_of('1', std::string(40, 'x'))},
  };
  std::vector<v1::GroupLogEntry> posts;
  for (auto& c : cases) posts.push_back(c.by->post(gseq++, c.content, false));
  round(posts);
  for (const auto& [id, text] : {std::pair{'1', "by admin"}, {'2', "by owner"}, {'z', "elsewhere"}}) {
    auto m = stored(id);
    ASSERT_TRUE(m) << id;
    EXPECT_EQ(m->text, text) << id;
    EXPECT_FALSE(m->deleted) << id;
    EXPECT_FALSE(m->edited_at) << id;
    EXPECT_TRUE(reactions(id).empty()) << id;
  }
  EXPECT_TRUE(pending().empty()) << "every change was consumed";
}

TEST_F(GroupChangeTest, AuthorsEditAndDeleteTheirOwnMessagesAndMembersReact) {
  std::vector<Event> seen;
  shared->listen([&seen](const Event& e) { seen.push_back(e); });
  round({a.post(gseq++, edit_of('1', "edited"), false), o.post(gseq++, reaction_of('1', "+1"), false),
         o.post(gseq++, delete_of('2'), false)});
  auto edited = stored('1');
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->text, "edited");
  EXPECT_EQ(edited->edited_at, 5000);
  EXPECT_EQ(reactions('1'),
            (std::vector<std::pair<std::string, std::string>>{{owner.user, "+1"}}));
  auto gone = stored('2');
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->deleted);
  int updated = 0;
  for (const auto& e : seen) updated += std::holds_alternative<events::MessageUpdated>(e);
  EXPECT_EQ(updated, 3);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
