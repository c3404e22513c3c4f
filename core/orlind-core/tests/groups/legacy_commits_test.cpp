#include "messenger/pipelines/groups/legacy_commits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "content.pb.h"
#include "crypto/hash.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"

namespace orlind::messenger::groups {
namespace {

using Ids = std::vector<std::string>;

v1::GroupChange change(std::int32_t kind, Ids targets = {}) {
  v1::GroupChange c;
  c.set_kind(kind);
  for (auto& t : targets) c.add_target_user_ids(t);
  return c;
}

// "N:<chat>" for groupChanged, "C:<chat>" for chatChanged, "M:<message id>" for messageAdded.
Ids names_of(const std::vector<Event>& events) {
  Ids out;
  for (const auto& e : events) {
    if (auto* g = std::get_if<events::GroupChanged>(&e)) out.push_back("N:" + g->chat_id);
    else if (auto* c = std::get_if<events::ChatChanged>(&e)) out.push_back("C:" + c->chat_id);
    else if (auto* m = std::get_if<events::MessageAdded>(&e)) out.push_back("M:" + m->message.message_id);
    else out.push_back("?");
  }
  return out;
}

class LegacyCommits : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  store::Store store = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  const LocalActor me{"me", 3, std::string(32, 'k')};
  const std::string gid = std::string(16, '\x11');
  const std::string chat = chat_id(gid);
  std::int64_t outbox_rows = 0;

  Group empty_group(bool joining = false) {
    Group g;
    g.chat = chat;
    g.record.joining = joining;
    g.state.set_group_id(gid);
    g.state.set_name("crew");
    auto* m = g.state.add_members();
    m->set_user_id("me");
    m->set_role(2);
    return g;
  }

  store::OutboxItem next_outbox() { return **store::outbox(store).item(++outbox_rows); }
};

TEST_F(LegacyCommits, CommitKeepsOneBaseQueuesTheStateAndWritesLines) {
  Group g = empty_group();
  auto created = next_state(me, 1000, g.state, {change(kCreated, {"bob"})}, [](v1::GroupState& s) {
    s.add_members()->set_user_id("bob");
  });
  EXPECT_EQ(created.version(), 1);
  EXPECT_EQ(created.actor_device_id(), 3);
  EXPECT_EQ(created.changed_at_ms(), 1000);
  auto events = commit_local(store, "me", 1000, g, created, {"bob"});
  ASSERT_TRUE(events) << events.error().message();
  const std::string line1 = event_id(gid, 1, "me", 0);
  EXPECT_EQ(names_of(*events), (Ids{"M:" + line1, "N:" + chat, "C:" + chat}));
  EXPECT_FALSE(g.record.base);  // the group had no state before

  auto item = next_outbox();
  EXPECT_EQ(item.peer_user_id, chat);
  EXPECT_EQ(item.recipients, Ids{"bob"});
  EXPECT_TRUE(item.sync_own_devices);
  EXPECT_TRUE(item.urgent);
  EXPECT_EQ(item.salt.size(), 16u);
  v1::Content content;
  ASSERT_TRUE(content.ParseFromArray(item.content.data(), static_cast<int>(item.content.size())));
  EXPECT_EQ(content.group_info_update().signed_state(), created.SerializeAsString());
  EXPECT_TRUE(content.group_info_update().signature().empty());

  auto line = **store::messages(store).find(line1);
  ASSERT_TRUE(line.system);
  EXPECT_EQ(line.system->kind, kCreated);
  EXPECT_EQ(line.system->targets, Ids{"bob"});
  EXPECT_EQ(line.system->new_name, "crew");
  EXPECT_EQ(line.status, store::MessageStatus::delivered);
  EXPECT_FALSE(line.outgoing);

  // The stored row is what was committed; a second commit keeps the first as base.
  const auto first = g.record.state;
  auto timer_and_name = next_state(me, 2000, g.state, {change(kTimerChanged), change(kRenamed)},
                                   [](v1::GroupState& s) {
                                     s.set_expires_in_s(60);
                                     s.set_name("crew two");
                                   });
  events = commit_local(store, "me", 2000, g, timer_and_name, {"bob"});
  ASSERT_TRUE(events);
  // Event lines first, then timer notices: the name line (position 1), then the timer (0).
  EXPECT_EQ(names_of(*events), (Ids{"M:" + event_id(gid, 2, "me", 1),
                                    "M:" + event_id(gid, 2, "me", 0), "N:" + chat, "C:" + chat}));
  EXPECT_EQ(g.record.base, first);
  auto loaded = **Group::load(store, chat);
  EXPECT_EQ(loaded.record.to_json(), g.record.to_json());
  auto notice = **store::messages(store).find(event_id(gid, 2, "me", 0));
  ASSERT_TRUE(notice.notice);
  EXPECT_EQ(notice.notice->expires_in_s, 60u);

  // The same state again lands on the same ids and adds no line.
  Group again = loaded;
  events = commit_local(store, "me", 3000, again, timer_and_name, {});
  ASSERT_TRUE(events);
  EXPECT_EQ(names_of(*events), (Ids{"N:" + chat, "C:" + chat}));
}

// The lines of one commit read back from the store, after it is opened again, in the order
// they were shown as they were written.
TEST_F(LegacyCommits, OneCommitsLinesReadBackInTheOrderTheyWereShown) {
  Group g = empty_group();
  auto created = next_state(me, 1000, g.state,
                            {change(kCreated), change(kMembersAdded, {"bob"}), change(kTimerChanged),
                             change(kMembersAdded, {"cy"}), change(kRenamed), change(kMembersAdded, {"di"})},
                            [](v1::GroupState& s) { s.set_expires_in_s(60); });
  auto events = commit_local(store, "me", 1000, g, created, {"bob", "cy", "di"});
  ASSERT_TRUE(events) << events.error().message();
  Ids shown;
  for (const auto& e : *events)
    if (auto* m = std::get_if<events::MessageAdded>(&e)) shown.push_back(m->message.message_id);
  ASSERT_EQ(shown.size(), 6u);

  auto reopened = *store::Store::open(dir.file("s.db"), std::vector<std::uint8_t>(32, 7));
  auto page = store::messages(reopened).page(chat, store::SubFilter::any(), std::nullopt, 50);
  ASSERT_TRUE(page) << page.error().message();
  Ids read;
  for (auto it = page->rbegin(); it != page->rend(); ++it) read.push_back(it->id);
  EXPECT_EQ(read, shown);
}

TEST_F(LegacyCommits, SettingsChangesWriteNoLineAndJoiningLeavesNoBase) {
  Group g = empty_group(/*joining=*/true);
  const std::string placeholder = g.state.SerializeAsString();
  g.record.state.assign(placeholder.begin(), placeholder.end());
  g.record.signature = {1, 2, 3};
  auto next = next_state(me, 5, g.state, {change(kEditPermissionChanged), change(kInviteLinkChanged)},
                         nullptr);
  auto events = commit_local(store, "me", 5, g, next, {});
  ASSERT_TRUE(events);
  EXPECT_EQ(names_of(*events), (Ids{"N:" + chat, "C:" + chat}));
  EXPECT_FALSE(g.record.base);
  EXPECT_FALSE(g.record.joining);
  EXPECT_TRUE(g.record.signature.empty());
}

// Two admins' devices let the same joiner in at once, each with a state of the next version
// that it signs: both states write one line, whichever reaches a device first, while two
// admins' other changes of one version stay two lines.
TEST_F(LegacyCommits, TwoAdmissionsOfOneJoinerShareTheirLine) {
  Group base = empty_group();
  base.state.set_version(4);
  base.state.add_members()->set_user_id("admin");
  const LocalActor admin{"admin", 1, std::string(32, 'a')};
  auto by = [&](const LocalActor& who, std::int32_t kind, Ids targets) {
    return next_state(who, 900, base.state, {change(kind, std::move(targets))}, nullptr);
  };
  struct Case {
    std::int32_t kind;
    Ids targets;
    std::size_t lines;
  };
  for (const Case& c : {Case{kJoinedByLink, {"zed"}, 1}, Case{kMembersAdded, {"zed"}, 2},
                        Case{kJoinedByLink, {"zed", "yan"}, 2}}) {
    auto mine = system_messages(chat, by(me, c.kind, c.targets), 900);
    auto theirs = system_messages(chat, by(admin, c.kind, c.targets), 901);
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    std::set<std::string> ids{mine[0].id, theirs[0].id};
    EXPECT_EQ(ids.size(), c.lines) << c.kind;
    // The line still says who signed.
    EXPECT_EQ(theirs[0].system->actor, "admin");
  }
  // A later admission of the same person (after a leave) is a line of its own.
  auto later = base;
  later.state.set_version(7);
  EXPECT_NE(
      system_messages(
          chat, next_state(me, 950, later.state, {change(kJoinedByLink, {"zed"})}, nullptr), 950)[0]
          .id,
      system_messages(chat, by(me, kJoinedByLink, {"zed"}), 900)[0].id);
}

// The move's state, as it reaches a member, opens the new chat with the group's first line,
// once, so that the chat is listed before anything is written in it; a chat that is listed
// already, the group's own chat or a target that is no group chat gets nothing.
TEST_F(LegacyCommits, AMoveOpensTheNewChatOnce) {
  const std::string moved = chat_id(std::string(16, '\x22'));
  const std::string busy = chat_id(std::string(16, '\x33'));
  store::StoredMessage earlier;
  earlier.id = "00000000-0000-4000-8000-000000000001";
  earlier.peer = busy;
  earlier.text = "hello";
  earlier.sent_at = 10;
  ASSERT_TRUE(store::messages(store).insert(earlier));
  struct Case {
    std::string target;
    bool opened;
  };
  Group g = empty_group();
  for (const Case& c : {Case{moved, true}, Case{moved, false}, Case{busy, false}, Case{chat, false},
                        Case{"u:someone", false}}) {
    auto next = next_state(me, 2000, g.state, {change(kUpgraded, {c.target})}, nullptr);
    std::vector<Event> events;
    ASSERT_TRUE(open_moved_chat(store, "me", next, 2000, events));
    const auto names = names_of(events);
    EXPECT_EQ(names.size(), c.opened ? 2u : 0u) << c.target;
    if (c.opened) EXPECT_EQ(names.back(), "C:" + c.target);
  }
  auto listed = store::chats(store).listed(moved);
  ASSERT_TRUE(listed && *listed);
  auto page = store::messages(store).page(moved, store::SubFilter::any(), std::nullopt, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  ASSERT_TRUE(page->front().system);
  EXPECT_EQ(page->front().system->kind, kCreated);
  EXPECT_EQ(page->front().system->actor, "me");
  EXPECT_EQ(page->front().system->new_name, "crew");
  auto other = store::messages(store).page(busy, store::SubFilter::any(), std::nullopt, 10);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->size(), 1u) << "a chat in use gets no line";
}

TEST(LegacyEventId, IsAVersion8UuidOverTheDocumentedBytes) {
  const std::string gid(16, '\x22');
  const std::string id = event_id(gid, 1, "ab", 0);
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '8');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  // Recompute from the 55 input bytes.
  std::string input = "orlind/group-event/v1" + gid + std::string("\0\0\0\0\0\0\0\1", 8) +
                      std::string("\0\0\0\2", 4) + "ab" + std::string(4, '\0');
  ASSERT_EQ(input.size(), 55u);
  auto d = crypto::sha256(
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x80);
  d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex.push_back('-');
    hex.push_back(kHex[d[i] >> 4]);
    hex.push_back(kHex[d[i] & 15]);
  }
  EXPECT_EQ(id, hex);
  EXPECT_NE(event_id(gid, 1, "ab", 1), id);
  EXPECT_NE(event_id(gid, 2, "ab", 0), id);
}

}  // namespace
}  // namespace orlind::messenger::groups
