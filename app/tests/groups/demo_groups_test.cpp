// The demo's groups: the repository's groups and invite links, and the demo
// groups-v2 client over it, with the service's refusals, on a stepped clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include "demo/fake_groups_v2.h"
#include "demo/fake_messaging_repository.h"

namespace orlind::app {
namespace {

// Drives the demo group code through its callbacks and checks the answers, the lines left in the
// chat and the refusal texts. The fixture's wait helpers start a call, run the event loop until
// the answer is in and hand it back as a plain value, so a test reads top to bottom. Time moves
// only when a test advances the manual clock, which the repository shares. The second fixture puts
// the groups-v2 client over the same repository, so a change made through one can be checked
// through the other.
void drain() {
  // Several rounds, because an event handled in one round may post another. The loop does not
  // sleep, so work that waits for the manual clock stays pending.
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class DemoGroups : public ::testing::Test {
 protected:
  // T can't be deduced from a lambda passed as a std::function, so callers name it. The callback
  // writes to a local by reference, so the answer has to arrive before this returns. Pass
  // advanceMs for calls that answer only after a clock step.
  template <class T>
  MessagingResult<T> wait(std::function<void(Reply<T>)> call, int advanceMs = 0) {
    std::optional<MessagingResult<T>> out;
    call([&](MessagingResult<T> r) { out = std::move(r); });
    // Queued work runs before the clock moves, so that whatever it schedules is already there for
    // the step to reach; the second drain delivers the outcome.
    drain();
    if (advanceMs) clock->advance(advanceMs);
    drain();
    EXPECT_TRUE(out.has_value());
    // A call that never answered becomes an ordinary error, so the caller's own checks fail
    // instead of reading an empty optional.
    return out ? std::move(*out) : std::unexpected(MessagingError::badState("no answer"));
  }
  // The same for calls that yield no value. It never moves the clock, so it suits only calls that
  // answer without a step.
  Done waitDone(std::function<void(DoneReply)> call) {
    std::optional<Done> out;
    call([&](Done r) { out = r; });
    drain();
    EXPECT_TRUE(out.has_value());
    return out ? *out : Done(std::unexpected(MessagingError::badState("no answer")));
  }
  // A refused creation gives an empty id and no failure here; tests that depend on the group find
  // out at their next check.
  QString create(const QString& name, const QStringList& members) {
    auto r = wait<QString>([&](auto done) { repo.createGroup(name, members, std::nullopt, done); });
    return r ? *r : QString();
  }
  GroupInfo info(const QString& chatId) {
    auto r = wait<GroupInfo>([&](auto done) { repo.groupInfo(chatId, done); });
    return r ? *r : GroupInfo{};
  }
  // Turns the repository's newest-first page around, so front() is the oldest line fetched and
  // back() the latest. At most 50 lines come back, which also caps any count taken from the size.
  std::vector<ChatMessage> lines(const QString& chatId) {
    auto r = wait<std::vector<ChatMessage>>([&](auto done) { repo.listMessages(chatId, 50, std::nullopt, done); });
    std::vector<ChatMessage> out = r ? *r : std::vector<ChatMessage>{};
    std::reverse(out.begin(), out.end());
    return out;
  }

  // Must stay above the repository: members are initialised in the order of declaration, and the
  // repository is built from the clock.
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  FakeMessagingRepository repo{clock};
};

// What every client does with groups and links runs in the groups contract;
// these are the demo's own forms, lines and refusals.
TEST_F(DemoGroups, ACreatedGroupHasItsIdFormItsEditRightAndItsFirstLines) {
  // A name of nothing but spaces is refused like an empty one.
  auto blank = wait<QString>([&](auto done) { repo.createGroup("   ", {"u2"}, std::nullopt, done); });
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "empty group name");

  const QString id = create(" Family ", {"u2", "u3"});
  // "g:" and 16 more characters make 18. Asserted, since the checks below mean nothing without a
  // group.
  ASSERT_TRUE(id.startsWith("g:") && id.size() == 18) << id.toStdString();
  const GroupInfo g = info(id);
  EXPECT_TRUE(g.onlyAdminsCanEdit);
  // The two invited and the creator make three.
  ASSERT_EQ(g.members.size(), 3u);
  EXPECT_EQ(g.members[2].role, GroupRole::Member);
  const auto l = lines(id);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].groupEvent->kind, GroupEventKind::Created);
  EXPECT_EQ(l[1].groupEvent->kind, GroupEventKind::MembersAdded);
  // The creator is not among the targets; only the invited are named.
  EXPECT_EQ(l[1].groupEvent->targets, (QStringList{"u2", "u3"}));
}

TEST_F(DemoGroups, InviteLinksTakeTheReaderBackAsAMemberAndDeadOnesAreNotFound) {
  const QString id = create("Club", {"u2"});
  auto link = wait<QString>([&](auto done) { repo.groupInviteLink(id, false, done); });
  ASSERT_TRUE(link);
  // 20 lowercase hex digits in the path, then 32 after the #.
  EXPECT_TRUE(QRegularExpression("^https://orlind\\.app/j/[0-9a-f]{20}#[0-9a-f]{32}$").match(*link).hasMatch())
      << link->toStdString();

  const size_t before = lines(id).size();
  // Joining answers only once the clock has moved a step, unlike making the link.
  auto joined = wait<QString>([&](auto done) { repo.joinByInvite(*link, done); }, FakeMessagingRepository::kStepMs);
  ASSERT_TRUE(joined);
  EXPECT_EQ(lines(id).size(), before) << "a member joining again adds no line";

  // After leaving, the link lets the person back in as a member.
  ASSERT_TRUE(waitDone([&](auto done) { repo.leaveGroup(id, done); }));
  joined = wait<QString>([&](auto done) { repo.joinByInvite(*link, done); }, FakeMessagingRepository::kStepMs);
  ASSERT_TRUE(joined);
  const GroupInfo back = info(id);
  EXPECT_FALSE(back.left);
  // The creator's old role is not given back. The refusal below rests on this.
  EXPECT_EQ(back.myRole, GroupRole::Member);
  EXPECT_EQ(lines(id).back().groupEvent->kind, GroupEventKind::JoinedByLink);

  // Making the owner an admin again to reset: the reader joined back as a member.
  auto refused = wait<QString>([&](auto done) { repo.groupInviteLink(id, true, done); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "admins only");

  // A fresh group, where the reader is still an admin and may reset the link.
  const QString other = create("Other", {});
  auto first = wait<QString>([&](auto done) { repo.groupInviteLink(other, false, done); });
  auto reset = wait<QString>([&](auto done) { repo.groupInviteLink(other, true, done); });
  ASSERT_TRUE(first && reset);
  // Three ways to be dead: a link replaced by the reset, one of the right address but with no
  // known token, and text that is no link. The same refusal answers all of them.
  for (const QString& dead : {*first, QString("https://orlind.app/j/nothing"), QString("not a link")}) {
    auto gone =
        wait<GroupInvitePreview>([&](auto done) { repo.previewInvite(dead, done); }, FakeMessagingRepository::kStepMs);
    ASSERT_FALSE(gone) << dead.toStdString();
    EXPECT_EQ(gone.error().message, "invite not found");
  }
}

TEST_F(DemoGroups, MemberChangesKeepTheirRules) {
  const QString id = create("Team", {"u2", "u3"});
  ASSERT_TRUE(waitDone([&](auto done) { repo.addGroupMembers(id, {"u3", "u4"}, done); }));
  const GroupInfo g = info(id);
  // Three at the start, u3 already in, u4 new: 3 + 1 = 4. The line in the chat likewise names u4
  // alone.
  EXPECT_EQ(g.memberCount, 4) << "a member already in is not added twice";
  EXPECT_EQ(lines(id).back().groupEvent->targets, QStringList{"u4"});

  // The owner leaves a group of plain members: the first one left becomes an admin.
  ASSERT_TRUE(waitDone([&](auto done) { repo.leaveGroup(id, done); }));
  const GroupInfo after = info(id);
  ASSERT_FALSE(after.members.empty());
  EXPECT_EQ(after.members[0].id, "u2");
  EXPECT_EQ(after.members[0].role, GroupRole::Admin);
  // Someone who has left has no role at all, not a lesser one.
  EXPECT_FALSE(after.myRole);

  struct Case {
    QString chatId;
    QString message;
  };
  // The first case relies on the reader having left this group above; the second shows that the
  // refusal repeats the unknown id.
  for (const Case& c : {Case{id, "not a member"}, Case{"g:unknown", "no group g:unknown"}}) {
    Done r = waitDone([&](auto done) { repo.addGroupMembers(c.chatId, {"u9"}, done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
}

class DemoGroupsV2 : public DemoGroups {
 protected:
  QString channel(const QStringList& members = {"u2"}) {
    auto r = wait<QString>([&](auto done) { v2.create(std::nullopt, members, GroupMode::Channel, "News", done); });
    return r ? *r : QString();
  }
  // Works on the base fixture's repository, which is built before it and destroyed after it.
  FakeGroupsV2 v2{repo, FakeMessagingRepository::kMyId};
};

TEST_F(DemoGroupsV2, ACreatedChannelIsWatchedFromItsCurrentValueOn) {
  const QString id = channel();
  std::vector<GroupV2Info> seen;
  // The returned handle keeps the subscription alive. The current value comes through the event
  // loop, without any change to cause it.
  auto feed = v2.watch(id, [&](const GroupV2Info& i) { seen.push_back(i); });
  drain();
  ASSERT_EQ(seen.size(), 1u);
  // A copy, not a reference: the vector grows with later values and may move its elements.
  const GroupSwitches s = seen[0].switches;
  EXPECT_EQ(s.mode, GroupMode::Channel);
  EXPECT_EQ(s.joinType, GroupJoinType::OpenLink);
  EXPECT_TRUE(s.historyForNew && s.commentsOn && s.viewsOn && !s.signPosts && !s.topicsOn);
  EXPECT_TRUE(seen[0].amAdmin);
  EXPECT_EQ(seen[0].ownerId, QString("u-me"));
  EXPECT_EQ(info(id).members[0].id, "u-me") << "the reader comes first in the demo's group";

  // The switches are set as a whole, so start from the current ones and change one.
  GroupSwitches on = s;
  on.topicsOn = true;
  ASSERT_TRUE(waitDone([&](auto done) { v2.setSwitches(id, on, done); }));
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[1].topics.size(), 1u);
  EXPECT_EQ(seen[1].topics[0].id, "") << "the general topic comes with topics";

  feed.reset();
  // This really changes the value, turning topics off again, so a feed still alive would have
  // heard it.
  ASSERT_TRUE(waitDone([&](auto done) { v2.setSwitches(id, s, done); }));
  EXPECT_EQ(seen.size(), 2u) << "a dropped feed hears nothing";

  std::vector<GroupV2Info> none;
  // A chat with a person is no group, so not even a first value arrives.
  auto nothing = v2.watch("u2", [&](const GroupV2Info& i) { none.push_back(i); });
  drain();
  EXPECT_TRUE(none.empty());
}

TEST_F(DemoGroupsV2, RefusalsComeWithTheirTexts) {
  const QString id = channel({"u2", "u3"});
  // A group owned by u2 with this person as a plain member. Seeding puts the state in place
  // directly, which the reader's own calls could not do.
  GroupV2Info member;
  member.chatId = "g:member";
  member.switches.commentsOn = false;
  member.ownerId = "u2";
  member.adminIds = {"u2"};
  // The default topic has the empty id and is the general one. Of the two flags, the first is set
  // for the locked topic and the second for the closed one.
  member.topics = {GroupTopic{}, GroupTopic{QString(32, 'b'), "Locked", {}, true, false, 0, {}},
                   GroupTopic{QString(32, 'c'), "Closed", {}, false, true, 0, {}}};
  member.switches.topicsOn = true;
  v2.seed(member, {"u2", "u-me"});
  // Here the reader is the owner, so the refusal can only come from the limit. The loop fills the
  // list with a0 to a49, 50 in all, and the owner is not listed among them.
  GroupV2Info full = member;
  full.chatId = "g:full";
  full.ownerId = "u-me";
  full.amAdmin = true;
  full.adminIds.clear();
  for (int i = 0; i < FakeGroupsV2::kMaxAdmins; ++i) full.adminIds << QString("a%1").arg(i);
  v2.seed(full, {"u-me"});

  struct Case {
    const char* what;
    // Held as a closure, so nothing runs until the loop below reaches its row.
    std::function<void(DoneReply)> call;
    QString message;
  };
  const Case cases[] = {
      {"topics", [&](DoneReply d) { v2.setTopics("g:member", {}, d); }, "only admins edit topics"},
      {"switches", [&](DoneReply d) { v2.setSwitches("g:member", {}, d); }, "only admins change the switches"},
      {"comment", [&](DoneReply d) { v2.comment("g:member", "p1", "hi", d); }, "comments are off"},
      {"admin", [&](DoneReply d) { v2.setAdmin("g:member", "u3", true, d); }, "only the owner changes admins"},
      {"owner steps down", [&](DoneReply d) { v2.setAdmin(id, "u-me", false, d); }, "the owner stays an admin"},
      {"51st admin", [&](DoneReply d) { v2.setAdmin("g:full", "u9", true, d); }, "at most 50 admins"},
      {"locked topic", [&](DoneReply d) { v2.sendToTopic("g:member", QString(32, 'b'), "x", d); },
       "this topic does not take messages from this user"},
      {"closed topic", [&](DoneReply d) { v2.sendToTopic("g:member", QString(32, 'c'), "x", d); },
       "this topic does not take messages from this user"},
  };
  for (const Case& c : cases) {
    Done r = waitDone(c.call);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }
  // Stands outside the table because its answer carries an id rather than a plain done.
  auto twice = wait<QString>([&](auto done) { v2.upgrade(id, done); });
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "already a v2 group");

  // What a plain member may do: post in the general topic, see the members of a chat group.
  EXPECT_TRUE(waitDone([&](auto d) { v2.sendToTopic("g:member", "", "hello", d); }));
  auto members = wait<QStringList>([&](auto done) { v2.members("g:member", done); });
  EXPECT_EQ(*members, (QStringList{"u2", "u-me"}));
}

TEST_F(DemoGroupsV2, UpgradeConsentAndServerSupport) {
  const QString legacy = create("Old", {"u2", "u3"});
  auto upgraded = wait<QString>([&](auto done) { v2.upgrade(legacy, done); });
  ASSERT_TRUE(upgraded);
  // An upgrade makes a new group beside the old one; the old chat's last line points to it by id.
  EXPECT_NE(*upgraded, legacy);
  auto members = wait<QStringList>([&](auto done) { v2.members(*upgraded, done); });
  EXPECT_EQ(*members, (QStringList{"u-me", "u2", "u3"}));
  const auto old = lines(legacy);
  ASSERT_TRUE(old.back().groupEvent);
  EXPECT_EQ(old.back().groupEvent->kind, GroupEventKind::Upgraded);
  EXPECT_EQ(old.back().groupEvent->targets, QStringList{*upgraded});

  // Seeds over the upgraded group's id, turning it into a channel where the reader is no admin and
  // has yet to consent.
  GroupV2Info pending;
  pending.chatId = *upgraded;
  pending.switches.mode = GroupMode::Channel;
  pending.pendingConsent = true;
  v2.seed(pending, {"u-me", "u2"});
  auto hidden = wait<QStringList>([&](auto done) { v2.members(*upgraded, done); });
  EXPECT_TRUE(hidden->isEmpty()) << "a channel's subscriber sees no members";
  ASSERT_TRUE(waitDone([&](auto d) { v2.consent(*upgraded, false, d); }));
  // Read through the repository: the client's answer to consent has to reach the group stored
  // there.
  EXPECT_TRUE(info(*upgraded).left) << "declining leaves the group";

  std::vector<bool> support;
  auto feed = v2.serverSupport([&](bool on) { support.push_back(on); });
  // Delivers the first value, true, before the switch, so that both values are seen in order.
  drain();
  v2.setServerSupport(false);
  drain();
  EXPECT_EQ(support, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orlind::app
