// Edits, deletions and reactions that group posts aim at stored messages: authors change
// their own messages, an admin deletes anyone's, the channel key changes the channel's posts
// but not the comments under them, and every change that the rights of the target's place,
// the target's kind or the group's mode forbid leaves the message as it was; the answers a
// meeting card shows are its members' reactions.
#include "messenger/pipelines/group_engine/post_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "group_engine/intake_fixture.h"
#include "messenger/base/expiry_clock.h"
#include "messenger/pipelines/chat_reads.h"
#include "messenger/pipelines/group_engine/mirror.h"
#include "messenger/pipelines/groups/proposals.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orlind::messenger::group_engine::test {
namespace {

std::string uuid(char fill) {
  const std::string raw(16, fill);
  return util::Uuid::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), 16))
      ->to_string();
}

v1::Content edit_of(char id, const std::string& to, const std::string& group = kGroupId,
                    std::int64_t at = 5000) {
  v1::Content c;
  auto* e = c.mutable_edit();
  e->set_message_id(std::string(16, id));
  e->mutable_conversation()->set_group_id(group);
  e->mutable_new_text()->set_text(to);
  e->set_edited_at_ms(at);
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

// The topic ids of the group below, and their text form as a stored message keeps it.
const std::string kClosed(16, 'C');
const std::string kLocked(16, 'L');
std::string topic_text(const std::string& id) {
  return util::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

class ChangeFixture : public IntakeTest {
 protected:
  // A stored message of the group by `sender` (none: the account's own or the channel's).
  void put(char id, std::optional<std::string> sender,
           const std::function<void(store::StoredMessage&)>& shape = {},
           const std::string& chat = kChat) {
    store::StoredMessage m;
    m.id = uuid(id);
    m.peer = chat;
    m.sender = std::move(sender);
    m.text = std::string("row ") + id;
    m.sent_at = 10;
    if (shape) shape(m);
    auto db = engine().shared().db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  std::optional<store::StoredMessage> stored(char id) {
    auto db = engine().shared().db();
    auto m = store::messages(*db).find(uuid(id));
    return m ? *m : std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> reactions(char id) {
    auto db = engine().shared().db();
    const std::vector<std::string> who{admin.user, owner.user, member.user};
    return store::reactions(*db).by(uuid(id), who).value_or(decltype(reactions(id)){});
  }
  // Every named row as it was stored: its text, not deleted, never edited, no reactions.
  void expect_untouched(const std::string& ids) {
    for (char id : ids) {
      auto m = stored(id);
      ASSERT_TRUE(m) << id;
      EXPECT_FALSE(m->deleted) << id;
      EXPECT_FALSE(m->edited_at) << id;
      EXPECT_TRUE(m->text.starts_with("row ") || m->text.starts_with("by ")) << id << m->text;
      EXPECT_TRUE(reactions(id).empty()) << id;
    }
  }
  int updates() const {
    int n = 0;
    for (const auto& e : seen) n += std::holds_alternative<events::MessageUpdated>(e);
    return n;
  }
  void listen() {
    shared->listen([this](const Event& e) { seen.push_back(e); });
  }

  std::vector<Event> seen;
  std::uint64_t gseq = 10;
};

class GroupChangeTest : public ChangeFixture {
 protected:
  void shape(v1::GroupStateV2& s) override {
    s.set_topics_on(true);
    for (const auto& [id, closed] : {std::pair{kClosed, true}, {kLocked, false}}) {
      auto* t = s.add_topics();
      t->set_topic_id(id);
      t->set_title(closed ? "closed" : "locked");
      t->set_closed(closed);
      t->set_locked(!closed);
    }
  }
  void SetUp() override {
    IntakeTest::SetUp();
    hold_key();
    cert = groups_v2::issue_cert(genesis, member.user, false, true, 0, 0, owner.proposer());
    m.emplace(member, epoch_key(), kGroupId, &cert);
    // A message of another group by the same admin, under an id a post could name.
    put('z', admin.user, {}, proto::group_chat_id(std::string(16, '\x43')));
    // Rows no change may touch, whoever wrote them, and rows in the two topics.
    put('n', admin.user, [](auto& r) { r.notice = store::StoredNotice{}; });
    put('s', admin.user, [](auto& r) { r.system = store::StoredGroupEvent{}; });
    put('p', admin.user, [](auto& r) { r.location = store::StoredLocation{1, 2}; });
    put('c', admin.user, [](auto& r) { r.topic_id = topic_text(kClosed); });
    put('l', member.user, [](auto& r) { r.topic_id = topic_text(kLocked); });
    put('k', member.user, [](auto& r) { r.topic_id = topic_text(kLocked); });
    put('e', owner.user);
    put('v', admin.user, [](auto& r) { r.poll = store::StoredPoll{"Q", {"a", "b"}, true, 1}; });
    round({a.post(1, text("by admin", '1'), true), o.post(2, text("by owner", '2'), true),
           m->post(3, text("by member", '3'), true)});
    for (char id : std::string("123")) ASSERT_TRUE(stored(id)) << id;
  }

  Poster a{admin, epoch_key()};
  Poster o{owner, epoch_key()};
  v1::GroupCert cert;
  std::optional<Poster> m;
};

TEST_F(GroupChangeTest, HostileChangesChangeNothing) {
  struct Case {
    const char* what;
    Poster* by;
    v1::Content content;
  };
  std::vector<Case> cases = {
      {"edit of another member's message", &a, edit_of('2', "hijacked")},
      {"owner editing an admin's message", &o, edit_of('1', "hijacked")},
      {"member deleting an admin's message", &*m, delete_of('1')},
      {"member editing another's message", &*m, edit_of('2', "hijacked")},
      {"edit of a message of another group", &a, edit_of('z', "hijacked")},
      {"edit naming another group's message there", &a,
       edit_of('z', "hijacked", std::string(16, '\x43'))},
      {"deletion of a message of another group", &a, delete_of('z')},
      {"edit of an unknown id", &a, edit_of('q', "hijacked")},
      {"edit with a short id", &a,
       [] {
         auto c = edit_of('1', "hijacked");
         c.mutable_edit()->set_message_id("short");
         return c;
       }()},
      {"deletion only for this device", &a, delete_of('1', false)},
      {"blank edit", &a, edit_of('1', "  ")},
      {"reaction to a message of another group", &o, reaction_of('z', "x")},
      {"reaction too long to be an emoji", &o, reaction_of('1', std::string(17, 'x'))},
      {"edit of a notice", &a, edit_of('n', "hijacked")},
      {"deletion of a notice by an admin", &o, delete_of('n')},
      {"reaction to a notice", &o, reaction_of('n', "+1")},
      {"vote on a closed poll", &o, reaction_of('v', "1\xEF\xB8\x8F\xE2\x83\xA3")},
      {"edit of a group event line", &a, edit_of('s', "hijacked")},
      {"deletion of a group event line", &a, delete_of('s')},
      {"edit of a message with a location", &a, edit_of('p', "hijacked")},
      {"edit in a closed topic", &a, edit_of('c', "hijacked")},
      {"deletion in a closed topic by an admin", &o, delete_of('c')},
      {"a member's edit in a locked topic", &*m, edit_of('l', "hijacked")},
  };
  std::vector<v1::GroupLogEntry> posts;
  for (auto& c : cases) posts.push_back(c.by->post(gseq++, c.content, false));
  round(posts);
  expect_untouched("123znspclkev");
  EXPECT_TRUE(pending().empty()) << "every change was consumed";
}

TEST_F(GroupChangeTest, AuthorsEditAndDeleteTheirOwnAndAdminsDeleteAnyones) {
  listen();
  const std::uint64_t late = gseq;  // server time 1000 + gseq
  round({a.post(gseq++, edit_of('1', "edited"), false),
         o.post(gseq++, reaction_of('1', " +1 "), false),
         o.post(gseq++, edit_of('e', "later", kGroupId, 3), false),
         o.post(gseq++, delete_of('2'), false),
         a.post(gseq++, delete_of('3'), false),  // an admin, the member's message
         o.post(gseq++, delete_of('k'), false),  // an admin, in a locked topic
         m->post(gseq++, reaction_of('2', "x"), false)});
  auto edited = stored('1');
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->text, "edited");
  EXPECT_EQ(edited->edited_at, 5000) << "the edit's own time, later than the post's";
  EXPECT_EQ(stored('e')->edited_at, 1000 + static_cast<std::int64_t>(late) + 2)
      << "the post's time, later than the edit's own";
  EXPECT_EQ(reactions('1'), (std::vector<std::pair<std::string, std::string>>{{owner.user, "+1"}}));
  for (char id : std::string("23k")) EXPECT_TRUE(stored(id)->deleted) << id;
  EXPECT_TRUE(reactions('2').empty()) << "a deleted message takes no reaction";
  EXPECT_EQ(updates(), 6);
}

v1::Content close_of(char id, const std::string& question, std::vector<std::string> options,
                     bool closed = true) {
  auto c = edit_of(id, question + " (closed)");
  auto* p = c.mutable_edit()->mutable_new_text()->mutable_poll();
  p->set_question(question);
  for (const auto& o : options) p->add_options(o);
  p->set_closed(closed);
  return c;
}

// A poll's author closes it in the group as in a direct chat, and nothing else may: no other
// member (an admin neither), no rewrite, no reopening. Votes after the close stop counting.
TEST_F(GroupChangeTest, OnlyAPollsAuthorClosesItAndLaterVotesDoNotCount) {
  const std::string one = "1\xEF\xB8\x8F\xE2\x83\xA3";
  put('V', admin.user, [](auto& r) { r.poll = store::StoredPoll{"Q", {"a", "b"}, false}; });
  const struct {
    const char* what;
    Poster* by;
    v1::Content content;
  } refused[] = {
      {"another admin closing it", &o, close_of('V', "Q", {"a", "b"})},
      {"a member closing it", &*m, close_of('V', "Q", {"a", "b"})},
      {"its author asking anew", &a, close_of('V', "R", {"a", "b"})},
      {"its author changing an option", &a, close_of('V', "Q", {"a", "c"})},
      {"its author rewriting it open", &a, close_of('V', "R", {"a", "b"}, false)},
      {"its author's edit without a poll", &a, edit_of('V', "plain")},
      {"its author reopening a closed one", &a, close_of('v', "Q", {"a", "b"}, false)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    round({c.by->post(gseq++, c.content, false)});
    EXPECT_FALSE(stored('V')->poll->closed);
    EXPECT_TRUE(stored('v')->poll->closed);
    EXPECT_TRUE(stored('V')->text.starts_with("row "));
  }
  round({m->post(gseq++, reaction_of('V', one), false)});
  const std::uint64_t at = gseq;
  round({a.post(gseq++, close_of('V', "Q", {"a", "b"}), false),
         o.post(gseq++, reaction_of('V', one), false)});
  const auto closed = stored('V');
  ASSERT_TRUE(closed && closed->poll);
  EXPECT_TRUE(closed->poll->closed);
  EXPECT_EQ(closed->poll->closed_at_ms, 1000 + static_cast<std::int64_t>(at));
  EXPECT_EQ(closed->text, "Q (closed)");
  EXPECT_EQ(reactions('V'), (std::vector<std::pair<std::string, std::string>>{{member.user, one}}))
      << "the vote before the close stands, the one after it is not taken";
}

// A change the service stamps early is dated no earlier than what it changes: a close no
// earlier than the poll and the votes it holds, an edit no earlier than its message.
TEST_F(GroupChangeTest, AChangeIsDatedNoEarlierThanWhatItChanges) {
  const std::string one = "1\xEF\xB8\x8F\xE2\x83\xA3";
  put('W', admin.user, [](auto& r) {
    r.poll = store::StoredPoll{"Q", {"a", "b"}, false};
    r.sent_at = 4000;
  });
  put('X', admin.user, [](auto& r) { r.sent_at = 4000; });
  auto vote = m->post(gseq++, reaction_of('W', one), false);
  vote.set_server_time_ms(6000);
  auto close = a.post(gseq++, close_of('W', "Q", {"a", "b"}), false);
  close.set_server_time_ms(1);
  auto edit = a.post(gseq++, edit_of('X', "later", kGroupId, 1), false);
  edit.set_server_time_ms(1);
  round({vote, close, edit});
  const auto closed = stored('W');
  ASSERT_TRUE(closed && closed->poll && closed->poll->closed);
  EXPECT_EQ(closed->poll->closed_at_ms, 6000);
  EXPECT_EQ(closed->edited_at, 5000);  // the close's own time
  EXPECT_EQ(reactions('W'), (std::vector<std::pair<std::string, std::string>>{{member.user, one}}));
  const auto edited = stored('X');
  ASSERT_TRUE(edited && edited->edited_at);
  EXPECT_EQ(edited->text, "later");
  EXPECT_EQ(*edited->edited_at, 4000);
}

// Times the service or an edit names are stored within the server clock's bounds: a time
// far ahead, kept, would put every later edit of the message past it, and the next own edit
// would count on from the largest time there is.
TEST_F(GroupChangeTest, ChangesAreStoredWithinTheClocksBounds) {
  constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
  const std::int64_t now = engine().shared().server_clock().now_ms();
  const std::int64_t latest = now + expiry::kMaxNoteLeadMs;
  const struct {
    const char* what;
    char id;
    std::int64_t server_time;
    std::int64_t edited_at;
  } cases[] = {
      {"the service's time at the end of time", 'A', kFar, 5000},
      {"the service's time a year ahead", 'B', now + 365LL * 86'400'000, 5000},
      {"the edit's own time at the end of time", 'C', 2000, kFar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.id, admin.user);
    auto edit = a.post(gseq++, edit_of(c.id, c.what, kGroupId, c.edited_at), false);
    edit.set_server_time_ms(c.server_time);
    auto reaction = o.post(gseq++, reaction_of(c.id, "+1"), false);
    reaction.set_server_time_ms(c.server_time);
    round({edit, reaction});
    const auto edited = stored(c.id);
    ASSERT_TRUE(edited && edited->edited_at);
    EXPECT_EQ(edited->text, c.what);
    EXPECT_GT(*edited->edited_at, 0);
    EXPECT_LE(*edited->edited_at, latest);
    auto db = engine().shared().db();
    const std::vector<std::string> who{owner.user};
    const auto set = store::reactions(*db).at(uuid(c.id), who);
    ASSERT_TRUE(set && set->size() == 1);
    EXPECT_GT(set->front().at, 0);
    EXPECT_LE(set->front().at, latest);
  }
}

// The answers on the own meeting card are the members' ticks and crosses, in the update the
// reaction brings and in a page read later; a reaction stored for someone the group does not
// list (a user who left) is no answer.
TEST_F(GroupChangeTest, MembersAnswersReachTheOwnMeetingCardAndOutsidersDoNot) {
  put('M', std::nullopt, [](auto& r) {
    r.outgoing = true;
    r.meeting.emplace();
    r.meeting->starts_at_ms = 2'000'000'000'000;
    r.meeting->topic = "Plan";
  });
  ASSERT_TRUE(refresh_mirror(engine(), *gv2, kChat));
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(store::reactions(*db).set(uuid('M'), stranger.user, "\u2705", 5));
  }
  listen();
  round({a.post(gseq++, reaction_of('M', "\u2705"), false),
         o.post(gseq++, reaction_of('M', "\u274C"), false)});
  const std::vector<MeetingReply> both{{admin.user, true}, {owner.user, false}};

  std::optional<ChatMessage> last;
  for (const auto& e : seen)
    if (auto* u = std::get_if<events::MessageUpdated>(&e); u && u->message.message_id == uuid('M'))
      last = *u->message.message;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->meeting_replies, both);

  auto page = list_messages(engine().shared(), kChat, std::nullopt, 50);
  ASSERT_TRUE(page) << page.error().detail;
  auto card = std::ranges::find(*page, uuid('M'), &ChatMessage::id);
  ASSERT_NE(card, page->end());
  EXPECT_EQ(card->meeting_replies, both);
}

// A channel of the owner: the channel key signs its posts.
class ChannelChangeTest : public ChangeFixture {
 protected:
  std::int32_t mode() const override { return groups_v2::kModeChannel; }
  void shape(v1::GroupStateV2& s) override { s.set_csk_ed25519(csk.key()); }
  void SetUp() override {
    IntakeTest::SetUp();
    hold_key();
    auto first = as_channel.post(1, text("by channel", 'P'), true);
    first.set_kind(v1::Post);
    round({first});
    ASSERT_EQ(stored_texts(), std::vector<std::string>({"by channel"}));
    ASSERT_FALSE(stored('P')->sender);
    // A comment under it, which the channel key did not write.
    put('K', std::nullopt, [](auto& r) { r.thread_root = uuid('P'); });
  }
  v1::GroupLogEntry channel_post(const v1::Content& c) {
    auto e = as_channel.post(gseq++, c, false);
    e.set_kind(v1::Post);
    return e;
  }

  Device csk{"channel"};
  Poster as_channel{owner, csk, std::string(32, 'a'), epoch_key()};
  Poster o{owner, epoch_key()};
};

TEST_F(ChannelChangeTest, TheChannelKeyChangesItsPostsButNotCommentsAndNobodyReacts) {
  listen();
  round({channel_post(edit_of('P', "corrected")), channel_post(edit_of('K', "hijacked")),
         channel_post(delete_of('K')), o.post(gseq++, reaction_of('P', "+1"), true)});
  EXPECT_EQ(stored('P')->text, "corrected");
  expect_untouched("K");
  EXPECT_TRUE(reactions('P').empty()) << "a channel takes no reactions";
  round({channel_post(delete_of('P'))});
  EXPECT_TRUE(stored('P')->deleted);
  EXPECT_EQ(updates(), 2);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
