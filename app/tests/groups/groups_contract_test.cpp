// What the group screens rely on of the groups clients, as the app's holders
// serve them, run against both: the demo on a stepped clock, and the
// core-backed clients of accounts registered on the test service; then the
// info page and a channel post's footer driven on each.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>

#include "shell/invite_link.h"
#include "harness/demo_scope.h"
#include "shell/preferences_provider.h"
#include "data/groups/group_providers.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/groups/groups_v2_providers.h"
#include "group_root_view.h"
#include "groups_backends.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using testing::GroupsBackend;
using testing::MakeGroupsBackend;

// Drives one set of tests twice, with the backend chosen by the test parameter. GroupsContract
// talks to the clients through the app's providers, with the repository and clock holders
// replaced; GroupScreensContract loads the real pages and clicks them. Calls answer through
// callbacks, so a step hands over a reply, runs the backend's wait until it arrives, and then
// waits again until the watched record shows the change. SetUp must see the link connected and the
// reader reachable before a test body starts. Each test makes its own group. Teardown goes from
// the users of the backend down to the preferences.
const QString kClimber = QString::fromUcs4(U"\U0001F9D7");
const QString kThumbs = QString::fromUcs4(U"\U0001F44D");
const QString kFire = QString::fromUcs4(U"\U0001F525");
// Two code points, the heart and the variation selector that asks for its emoji form. Reactions
// are compared as strings, so leaving out the selector would make a different key.
const QString kHeart = QString::fromUcs4(U"\u2764\uFE0F");

// Keeps the order of the list, so comparing the result also checks the order in which messages
// stand.
QStringList texts(const std::vector<ChatMessage>& list) {
  QStringList out;
  for (const ChatMessage& m : list) out << m.text;
  return out;
}

// The parameter pairs a label with a factory. The factory runs in SetUp, so each test has a
// backend, preferences and scope of its own.
class GroupsContract : public ::testing::TestWithParam<std::pair<const char*, MakeGroupsBackend>> {
 protected:
  void SetUp() override {
    backend = GetParam().second();
    // A factory may give null, and then the test is skipped. TearDown runs after a skip as well,
    // so it must cope with an empty backend and empty preferences.
    if (!backend) GTEST_SKIP() << "no test service in this build";
    prefs = orlind::testing::openTestPreferences(dir);
    const QString missing = backend->ready(prefs);
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
    // Comes after ready(), which on the core fills in the accounts whose ids are written here, and
    // before the scope is read, since the clients are opened with these preferences.
    backend->signIn(*prefs);
    usePreferences(scope, prefs);
    // The overrides go in before the first read of a provider. Both holders get the backend's
    // clock: the demo's wait advances that clock, and a repository on another one would not move
    // with it.
    scope.overrideWith<MessagingRepositoryHolder>(
        messagingRepositoryProvider, [this](ProviderScope&) {
          return std::make_unique<MessagingRepositoryHolder>(
              [this] { return backend->makeMine(backend->clock()); });
        });
    scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(backend->clock());
    });
    // This read goes through the override above and waits until the repository it leads to is
    // connected.
    ASSERT_TRUE(backend->until([&] { return linkPort()->connected(); }));
    // Connected is not enough on the core: the service must also hold the reader's keys before
    // others can reach him. The demo has nothing to wait for and answers with an empty string.
    const QString unreachable = backend->mineReady();
    ASSERT_TRUE(unreachable.isEmpty()) << unreachable.toStdString();
    me = backend->myId();
    others = backend->others();
  }
  void TearDown() override {
    // The scope goes first, while the backend that the clients talk to still stands. The backend
    // follows, closing its other members' messengers, and the preferences these were opened with
    // go last.
    scope.disposeAll();
    backend.reset();
    prefs.reset();
    SharedPreferences::resetForTests();
  }

  SessionPort<GroupsPort>& groupsPort() { return scope.read(groupsPortProvider); }
  SessionPort<ChatListPort>& chatListPort() { return scope.read(chatListPortProvider); }
  SessionPort<ServiceLinkPort>& linkPort() { return scope.read(serviceLinkPortProvider); }
  GroupsV2& v2() { return scope.read(groupsV2Provider).client(); }
  // For the few places where the two sides are known to differ; the other expectations hold for
  // both.
  bool core() const { return QString(backend->name()) == "core"; }

  // Makes a callback call read like a plain one. The reply stores its result in `got`, and the
  // backend's wait runs the event loop until it is filled. Running out of time comes back as an
  // ordinary error, "no answer", so callers check one kind of failure.
  template <class T>
  MessagingResult<T> ask(const std::function<void(Reply<T>)>& call) {
    std::optional<MessagingResult<T>> got;
    call([&](MessagingResult<T> r) { got = std::move(r); });
    if (!backend->until([&] { return got.has_value(); }))
      return std::unexpected(MessagingError::badState("no answer"));
    return std::move(*got);
  }
  // The same for calls that answer only success or an error.
  Done done(const std::function<void(DoneReply)>& call) {
    std::optional<Done> got;
    call([&](Done r) { got = r; });
    if (!backend->until([&] { return got.has_value(); }))
      return std::unexpected(MessagingError::badState("no answer"));
    return *got;
  }
  // Reading the error of a successful result is not allowed, so success gives an empty text.
  static std::string why(const Done& d) { return d ? "" : d.error().message.toStdString(); }

  // A refusal is recorded as a failure and an empty id comes back. The test goes on from there
  // unless it checks the id itself.
  QString group(const QString& name, const QStringList& members) {
    auto r = ask<QString>([&](auto d) { groupsPort()->createGroup(name, members, std::nullopt, d); });
    EXPECT_TRUE(r) << (r ? "" : r.error().message.toStdString());
    return r ? *r : QString();
  }
  QString channel(const QString& name, const QStringList& members) {
    auto r = ask<QString>(
        [&](auto d) { v2().create(std::nullopt, members, GroupMode::Channel, name, d); });
    EXPECT_TRUE(r) << (r ? "" : r.error().message.toStdString());
    return r ? *r : QString();
  }
  // The group's info as the info holder serves it, once `holds` is true of it; else the last one.
  GroupInfo infoOnce(const QString& id, const std::function<bool(const GroupInfo&)>& holds) {
    auto& infos = scope.read(groupInfoProvider);
    std::optional<GroupInfo> last;
    // The state is read again on each turn and kept, so the values checked later come from the
    // very state that satisfied the condition.
    const bool held = backend->until([&] {
      last = infos.state(id).value;
      return last && holds(*last);
    });
    // A fatal assertion cannot be used in a function that returns a value. After a timeout the
    // caller gets the last state seen, or an empty record, and its own checks show what differed.
    EXPECT_TRUE(held) << "the group's info did not come to hold";
    return last.value_or(GroupInfo{});
  }
  // The same of the live groups-v2 record.
  GroupV2Info v2Once(const QString& id, const std::function<bool(const GroupV2Info&)>& holds) {
    auto& infos = scope.read(groupV2InfoProvider);
    std::optional<GroupV2Info> last;
    const bool held = backend->until([&] {
      last = infos.info(id);
      return last && holds(*last);
    });
    EXPECT_TRUE(held) << "the group's v2 record did not come to hold";
    return last.value_or(GroupV2Info{});
  }
  // Null when the id is not a member, so callers test the pointer before they read a role. It
  // points into `g.members` and is good only as long as that group is.
  static const GroupMember* member(const GroupInfo& g, const QString& id) {
    for (const GroupMember& m : g.members)
      if (m.id == id) return &m;
    return nullptr;
  }
  // Turns the channel into a chat group.
  void chatMode(const QString& id) {
    // The switches are sent as a whole set, so the current ones are read first and only the mode
    // is replaced. A condition that holds for any record just waits for one to be there.
    GroupSwitches s = v2Once(id, [](const auto&) { return true; }).switches;
    s.mode = GroupMode::Chat;
    const Done d = done([&](auto r) { v2().setSwitches(id, s, r); });
    ASSERT_TRUE(d) << why(d);
    // The answer to the call may come before the record changes. Waiting here means that callers
    // start in a group that already is a chat.
    v2Once(id, [](const GroupV2Info& i) { return i.switches.mode == GroupMode::Chat; });
  }

  // Declared first and so destroyed last: the preferences are opened in this folder.
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::unique_ptr<GroupsBackend> backend;
  orlind::testing::DemoScope scope;
  QString me;
  QStringList others;
};

TEST_P(GroupsContract, AGroupIsMadeWithItsMembersListedAndRenamed) {
  auto blank =
      ask<QString>([&](auto d) { groupsPort()->createGroup("   ", {others[0]}, std::nullopt, d); });
  EXPECT_FALSE(blank) << "a name of blanks makes no group";

  const QString id = group(" Ropes ", {others[0]});
  // An empty or odd id would only make the waits below run to their bounds, so the test stops
  // here.
  ASSERT_TRUE(isGroupChatId(id)) << id.toStdString();
  // Two members from a list of one: the creator is added to those named.
  GroupInfo g = infoOnce(id, [](const GroupInfo& i) { return i.members.size() == 2; });
  EXPECT_EQ(g.name, "Ropes");
  EXPECT_EQ(g.memberCount, 2);
  EXPECT_EQ(g.myRole, GroupRole::Owner);
  EXPECT_FALSE(g.left);
  ASSERT_EQ(g.members.size(), 2u);
  EXPECT_EQ(g.members[0].id, me) << "the reader comes first";
  EXPECT_TRUE(g.members[0].isMe);
  EXPECT_EQ(g.members[0].role, GroupRole::Owner);
  EXPECT_EQ(g.members[1].id, others[0]);
  EXPECT_EQ(g.members[1].role, GroupRole::Member);

  // The chat list shows it as a group, with its name and size.
  std::optional<ChatSummary> listed;
  // Each turn asks for the list anew, as a new group may take a while to appear. A refused request
  // counts as an empty list and is tried again, and the assertion after the loop decides.
  backend->until([&] {
    auto chats = ask<std::vector<ChatSummary>>([&](auto d) { chatListPort()->listChats(d); });
    for (const ChatSummary& c : chats.value_or(std::vector<ChatSummary>{}))
      if (c.id == id) listed = c;
    return listed.has_value();
  });
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->group);
  EXPECT_EQ(listed->name, QString("Ropes"));
  EXPECT_EQ(listed->memberCount, 2);

  GroupUpdate rename;
  // Only the name is set. Fields left unset ask for no change, which is why the description must
  // still be absent afterwards.
  rename.name = "Ropes and knots";
  const Done renamed = done([&](auto d) { groupsPort()->updateGroup(id, rename, d); });
  ASSERT_TRUE(renamed) << why(renamed);
  g = infoOnce(id, [](const GroupInfo& i) { return i.name == "Ropes and knots"; });
  EXPECT_FALSE(g.description) << "only the name was changed";
  EXPECT_EQ(g.members.size(), 2u);
}

TEST_P(GroupsContract, MembersAndAdminsChangeAndTheReaderLeaves) {
  const QString id = group("Team", {others[0]});
  ASSERT_FALSE(id.isEmpty());
  // A step is a call and the state it has to lead to. The steps build on each other: the member
  // added first is the one removed in the fourth, so the run stops at the first call that is
  // refused.
  struct Step {
    const char* what;
    std::function<void(DoneReply)> call;
    std::function<bool(const GroupInfo&)> then;
  };
  // The admin steps look the member up before reading his role, since the lookup gives null for
  // someone not listed. Leaving must both set the flag and clear the reader's role.
  const Step steps[] = {
      {"add", [&](DoneReply d) { groupsPort()->addGroupMembers(id, {others[1]}, d); },
       [&](const GroupInfo& g) { return g.members.size() == 3 && member(g, others[1]); }},
      {"make admin", [&](DoneReply d) { groupsPort()->setGroupAdmin(id, others[0], true, d); },
       [&](const GroupInfo& g) {
         return member(g, others[0]) && member(g, others[0])->role == GroupRole::Admin;
       }},
      {"no more admin", [&](DoneReply d) { groupsPort()->setGroupAdmin(id, others[0], false, d); },
       [&](const GroupInfo& g) {
         return member(g, others[0]) && member(g, others[0])->role == GroupRole::Member;
       }},
      {"remove", [&](DoneReply d) { groupsPort()->removeGroupMember(id, others[1], d); },
       [&](const GroupInfo& g) { return g.members.size() == 2 && !member(g, others[1]); }},
      {"leave", [&](DoneReply d) { groupsPort()->leaveGroup(id, d); },
       [&](const GroupInfo& g) { return g.left && !g.myRole; }},
  };
  for (const Step& s : steps) {
    // Success only says that the call was taken. The next step starts once the group's info shows
    // the effect, or it could act on the state before it.
    const Done r = done(s.call);
    ASSERT_TRUE(r) << s.what << ": " << why(r);
    infoOnce(id, s.then);
    // The wait's own message does not say which step it was for; this adds the step's name once
    // something has failed.
    EXPECT_FALSE(HasFailure()) << s.what;
  }
  EXPECT_TRUE(scope.read(groupInfoProvider).left(id));
}

TEST_P(GroupsContract, AnInviteLinkStaysUntilResetAndLetsPeopleIn) {
  const QString id = group("Club", {others[0]});
  // The flag asks for a reset. False gives back the present link, true replaces it.
  auto link = ask<QString>([&](auto d) { groupsPort()->groupInviteLink(id, false, d); });
  ASSERT_TRUE(link) << link.error().message.toStdString();
  // Parsing a link gives its normal form, so getting the same string back shows that the client
  // already hands it out that way.
  EXPECT_EQ(parseInviteLink(*link), std::optional(*link))
      << "in its normal form: " << link->toStdString();
  auto again = ask<QString>([&](auto d) { groupsPort()->groupInviteLink(id, false, d); });
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *link) << "without a reset the link stays";

  auto preview = ask<GroupInvitePreview>([&](auto d) { groupsPort()->previewInvite(*link, d); });
  ASSERT_TRUE(preview) << preview.error().message.toStdString();
  EXPECT_EQ(preview->name, "Club");
  EXPECT_EQ(preview->memberCount, 2);
  EXPECT_TRUE(preview->alreadyMember);
  // Joining a group one is already in is no error: it is answered with the same id, so following a
  // link needs no membership check first.
  auto joined = ask<QString>([&](auto d) { groupsPort()->joinByInvite(*link, d); });
  ASSERT_TRUE(joined) << joined.error().message.toStdString();
  EXPECT_EQ(*joined, id) << "a member following the link is answered the group";

  // Someone outside the group reads the card and joins; the demo has no one else to.
  if (GroupsPort* out = backend->outsider()) {
    // The outsider is the second of `others`, left out when the group was made. Had he been
    // invited above, `alreadyMember` would be true here.
    auto seen = ask<GroupInvitePreview>([&](auto d) { out->previewInvite(*link, d); });
    ASSERT_TRUE(seen) << seen.error().message.toStdString();
    EXPECT_EQ(seen->name, "Club");
    EXPECT_FALSE(seen->alreadyMember);
    auto in = ask<QString>([&](auto d) { out->joinByInvite(*link, d); });
    ASSERT_TRUE(in) << in.error().message.toStdString();
    EXPECT_EQ(*in, id);
  }

  auto fresh = ask<QString>([&](auto d) { groupsPort()->groupInviteLink(id, true, d); });
  ASSERT_TRUE(fresh) << fresh.error().message.toStdString();
  EXPECT_NE(*fresh, *link);
  EXPECT_EQ(parseInviteLink(*fresh), std::optional(*fresh));
  // The reset answers before the service dropped the old card: that link is asked until it
  // reads nothing.
  auto reads = [&](const QString& l) {
    return ask<GroupInvitePreview>([&](auto d) { groupsPort()->previewInvite(l, d); }).has_value();
  };
  EXPECT_TRUE(backend->until([&] { return !reads(*link); })) << "the old link still reads";
  // A link of the right shape with an unknown code, and a text that is no link at all: both must
  // come back as a refusal.
  for (const QString& dead : {QString("https://orlind.app/j/nothing"), QString("not a link")})
    EXPECT_FALSE(reads(dead)) << dead.toStdString();
}

// The settings page sends the whole set of switches with one field replaced.
TEST_P(GroupsContract, AChannelsSwitchesChangeAsAWholeWithOneFieldReplaced) {
  const QString id = channel("News", {others[0]});
  // The record of an untouched channel. The checks below pin what a new one starts with: open to
  // join by link, and its maker as both admin and owner.
  const GroupV2Info first = v2Once(id, [](const auto&) { return true; });
  EXPECT_EQ(first.chatId, id);
  EXPECT_EQ(first.switches.mode, GroupMode::Channel);
  EXPECT_EQ(first.switches.joinType, GroupJoinType::OpenLink);
  EXPECT_TRUE(first.amAdmin);
  EXPECT_EQ(first.ownerId, std::optional(me));

  // `change` edits a copy of the current switches in place, and the loop then sends the whole
  // copy.
  struct Case {
    const char* what;
    std::function<void(GroupSwitches&)> change;
  };
  // The changes add up, as each case starts from what the one before left. That is why "mode"
  // stands ahead of "topics": topics are turned on in what is by then a chat. The yes-or-no
  // switches are reversed and not set, so each is a real change whatever it started as.
  const Case cases[] = {
      {"sign posts", [](GroupSwitches& s) { s.signPosts = !s.signPosts; }},
      {"comments", [](GroupSwitches& s) { s.commentsOn = !s.commentsOn; }},
      {"views", [](GroupSwitches& s) { s.viewsOn = !s.viewsOn; }},
      {"history", [](GroupSwitches& s) { s.historyForNew = !s.historyForNew; }},
      {"slow mode", [](GroupSwitches& s) { s.slowModeS = 30; }},
      {"mode", [](GroupSwitches& s) { s.mode = GroupMode::Chat; }},
      {"topics", [](GroupSwitches& s) { s.topicsOn = true; }},
  };
  for (const Case& c : cases) {
    GroupSwitches want = v2Once(id, [](const auto&) { return true; }).switches;
    c.change(want);
    const Done r = done([&](auto d) { v2().setSwitches(id, want, d); });
    ASSERT_TRUE(r) << c.what << ": " << why(r);
    // The whole set is compared, so a switch that moved along with the intended one would keep the
    // wait from ending well.
    const GroupV2Info now = v2Once(id, [&](const GroupV2Info& i) { return i.switches == want; });
    EXPECT_EQ(now.switches, want) << c.what;
    if (want.topicsOn) {
      ASSERT_FALSE(now.topics.empty()) << c.what;
      // The general topic equals a default GroupTopic, and it appears without having been sent.
      EXPECT_EQ(now.topics.front(), GroupTopic{}) << "the general topic comes with topics";
    }
  }

  // Who may join and the reaction palette change only in the demo: the core has no call
  // for either and refuses the whole change, so nothing else changes with them.
  const Case unsupported[] = {
      {"join type", [](GroupSwitches& s) { s.joinType = GroupJoinType::Admission; }},
      {"palette",
       [](GroupSwitches& s) {
         s.reactionPalette = {kThumbs, kHeart};
       }},
  };
  for (const Case& c : unsupported) {
    const GroupSwitches before = v2Once(id, [](const auto&) { return true; }).switches;
    GroupSwitches want = before;
    c.change(want);
    // A supported switch is changed in the same call. On the core it must stay as it was, which
    // shows that the refusal is for the whole set; on the demo both changes must arrive.
    want.signPosts = !want.signPosts;
    const Done r = done([&](auto d) { v2().setSwitches(id, want, d); });
    if (core()) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message, "not available yet: join type and reaction palette") << c.what;
      EXPECT_EQ(v2Once(id, [](const auto&) { return true; }).switches, before) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << why(r);
      EXPECT_EQ(v2Once(id, [&](const GroupV2Info& i) { return i.switches == want; }).switches, want)
          << c.what;
    }
  }
}

TEST_P(GroupsContract, AV2GroupsMembersAndAdminsChange) {
  const QString id = channel("Crew", {others[0]});
  // A fatal failure inside a helper returns only from that helper. This wrapper also ends the
  // test, which makes no sense in a group that is still a channel.
  ASSERT_NO_FATAL_FAILURE(chatMode(id));
  // Asks the client on each call, so it can be polled inside a wait. A refused request gives an
  // empty list.
  const auto members = [&] {
    auto r = ask<QStringList>([&](auto d) { v2().members(id, d); });
    return r ? *r : QStringList{};
  };
  const Done added = done([&](auto d) { groupsPort()->addGroupMembers(id, {others[1]}, d); });
  ASSERT_TRUE(added) << why(added);
  EXPECT_TRUE(backend->until([&] { return members().contains(others[1]); }))
      << members().join(',').toStdString();
  EXPECT_TRUE(members().contains(me));

  const Done admin = done([&](auto d) { v2().setAdmin(id, others[1], true, d); });
  ASSERT_TRUE(admin) << why(admin);
  // The record is awaited after each change, so the next call does not start from admins that are
  // out of date.
  v2Once(id, [&](const GroupV2Info& i) { return i.adminIds.contains(others[1]); });
  const Done plain = done([&](auto d) { v2().setAdmin(id, others[1], false, d); });
  ASSERT_TRUE(plain) << why(plain);
  v2Once(id, [&](const GroupV2Info& i) { return !i.adminIds.contains(others[1]); });

  // An admin can be removed as he is: the right goes with the membership.
  const Done again = done([&](auto d) { v2().setAdmin(id, others[1], true, d); });
  ASSERT_TRUE(again) << why(again);
  v2Once(id, [&](const GroupV2Info& i) { return i.adminIds.contains(others[1]); });
  const Done removed = done([&](auto d) { groupsPort()->removeGroupMember(id, others[1], d); });
  ASSERT_TRUE(removed) << why(removed);
  EXPECT_TRUE(backend->until([&] { return !members().contains(others[1]); }))
      << members().join(',').toStdString();
  // Checked apart from the member list: leaving the members must also take the id out of
  // `adminIds`.
  v2Once(id, [&](const GroupV2Info& i) { return !i.adminIds.contains(others[1]); });
}

TEST_P(GroupsContract, TopicsAreMadeListedAndEachTakesItsOwnPosts) {
  const QString id = channel("Climbers", {others[0]});
  ASSERT_NO_FATAL_FAILURE(chatMode(id));
  // A topic the editor made has an id of its own making, which the group replaces.
  GroupTopic made;
  made.id = "1700000000000";
  made.title = "Routes";
  made.emoji = kClimber;
  // The whole list is sent, with the general topic, a default GroupTopic, written out in first
  // place.
  const std::vector<GroupTopic> topics{GroupTopic{}, made};
  const Done set = done([&](auto d) { v2().setTopics(id, topics, d); });
  ASSERT_TRUE(set) << why(set);
  const GroupV2Info info = v2Once(id, [](const GroupV2Info& i) { return i.topics.size() == 2; });
  // Nobody turned topics on by hand: setting a list of topics does it.
  EXPECT_TRUE(info.switches.topicsOn);
  ASSERT_EQ(info.topics.size(), 2u);
  EXPECT_EQ(info.topics[0], GroupTopic{}) << "the general topic comes first";
  EXPECT_EQ(info.topics[1].title, "Routes");
  EXPECT_EQ(info.topics[1].emoji, std::optional(kClimber));
  // Read back from the record, because the id in `made` is replaced by one of 32 hex digits. Posts
  // and feeds have to use the new one.
  const QString routes = info.topics[1].id;
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(routes).hasMatch())
      << routes.toStdString();

  for (const auto& [topic, text] :
       {std::pair{routes, QString("north ridge")}, std::pair{QString(), QString("hello")}}) {
    // An empty topic id stands for the general topic, both here and for the second feed below.
    const Done sent = done([&](auto d) { v2().sendToTopic(id, topic, text, d); });
    ASSERT_TRUE(sent) << why(sent);
  }
  // Unset until a feed first answers, which keeps "nothing arrived yet" apart from "arrived and
  // empty".
  std::optional<std::vector<ChatMessage>> inRoutes, inGeneral;
  auto a = v2().topicMessages(id, routes, [&](const auto& l) { inRoutes = l; });
  auto b = v2().topicMessages(id, "", [&](const auto& l) { inGeneral = l; });
  ASSERT_TRUE(backend->until([&] {
    return inRoutes && inGeneral && texts(*inRoutes).contains("north ridge") &&
           texts(*inGeneral).contains("hello");
  })) << (inRoutes ? texts(*inRoutes).join('|').toStdString() : "no topic feed");
  // The topic must hold exactly its one post. The general feed is only searched, so other lines in
  // it would not matter.
  EXPECT_EQ(texts(*inRoutes), QStringList{"north ridge"});
  EXPECT_FALSE(texts(*inGeneral).contains("north ridge")) << "a topic's post stays in its topic";
}

TEST_P(GroupsContract, AChannelPostGathersReactionsViewsAndCommentsOncePerReader) {
  const QString id = channel("News", {others[0]});
  v2Once(id, [](const auto&) { return true; });
  // A post may name members; it goes out as written.
  auto post = ask<ChatMessage>([&](auto d) { v2().sendText(id, "Trail report", {others[0]}, d); });
  ASSERT_TRUE(post) << post.error().message.toStdString();
  EXPECT_EQ(post->chatId, id);
  EXPECT_EQ(post->text, "Trail report");
  EXPECT_TRUE(post->outgoing);

  std::optional<PostCounters> seen;
  auto feed = v2().counters(id, post->id, [&](const PostCounters& c) { seen = c; });
  ASSERT_TRUE(backend->until([&] { return seen.has_value(); }));
  // The first counters for a new post are all at their defaults, so the later numbers come from
  // this test's own calls.
  EXPECT_EQ(*seen, PostCounters{});

  // Four calls by one reader must end as a single entry, heart with 1. The maps are compared
  // whole, so a thumb or fire left behind with a count of 0 would fail.
  for (const QString& e : {kThumbs, kThumbs, kFire, kHeart}) {
    const Done r = done([&](auto d) { v2().react(id, post->id, e, d); });
    ASSERT_TRUE(r) << why(r);
  }
  EXPECT_TRUE(backend->until([&] {
    return seen->reactions == std::map<QString, int>{{kHeart, 1}};
  })) << "one reaction per reader; a count of 0 goes: "
      << seen->reactions.size();
  EXPECT_EQ(seen->mine, std::optional(kHeart));

  // Marked twice on purpose, since the second mark of the same reader must not add a view.
  for (int i = 0; i < 2; ++i) {
    const Done r = done([&](auto d) { v2().markSeen(id, post->id, d); });
    ASSERT_TRUE(r) << why(r);
  }
  // The demo counts the marks itself; the core's count comes from the service in its own
  // time. Either way a reader's marks count once at most.
  if (!core()) EXPECT_TRUE(backend->until([&] { return seen->views == 1; })) << seen->views;

  std::optional<std::vector<ChatMessage>> comments;
  auto cf = v2().comments(id, post->id, [&](const auto& l) { comments = l; });
  for (const char* text : {"first", "second"}) {
    const Done r = done([&](auto d) { v2().comment(id, post->id, text, d); });
    ASSERT_TRUE(r) << why(r);
  }
  ASSERT_TRUE(backend->until([&] { return comments && comments->size() == 2u; }));
  EXPECT_EQ(texts(*comments), (QStringList{"first", "second"}));
  // A comment is tied to its post through `threadRoot`, which holds the post's id.
  EXPECT_EQ(comments->back().threadRoot, std::optional(post->id));
  EXPECT_TRUE(backend->until([&] { return seen->comments == 2; })) << seen->comments;
  // Two comments by one person give a count of 2 but list him once.
  EXPECT_EQ(seen->recentCommenterIds, QStringList{me});
  // Holds on both sides: on the core the count may still be 0 at this point, but two marks must
  // not have made it 2.
  EXPECT_LE(seen->views, 1);
}

// The group screens over each client: the root view signed in as the backend's
// reader, the demo on the view's own stepped clock.
class GroupScreensContract
    : public testing::GroupRootView<MessagingRepository>,
      public ::testing::WithParamInterface<std::pair<const char*, MakeGroupsBackend>> {
 protected:
  void SetUp() override {
    // Made before the base SetUp runs, because the overrides of prepare, makeRepository and
    // messagingClock all go through `backend`.
    backend = GetParam().second();
    if (!backend) GTEST_SKIP() << "no test service in this build";
    if (auto* demo = dynamic_cast<testing::DemoGroupsBackend*>(backend.get()))
      demo->useClock(_clock);
    GroupRootView::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it is checked by hand
    // before the repository is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return repo().link().connected(); }));
    const QString unreachable = backend->mineReady();
    ASSERT_TRUE(unreachable.isEmpty()) << unreachable.toStdString();
    others = backend->others();
  }
  // The backend's messengers close before the preferences they were opened with go.
  void TearDown() override {
    // The view goes before the scope it shows data from, and the scope before the backend its
    // repository talks to.
    _harness.reset();
    _scope.disposeAll();
    backend.reset();
    SharedPreferences::resetForTests();
  }
  QString prepare() override {
    const QString missing = backend->ready(_prefs);
    // The sign-in needs the accounts that ready() has just filled in, so it is left out when
    // something is missing and the reason is passed on.
    if (missing.isEmpty()) backend->signIn(*_prefs);
    return missing;
  }
  std::unique_ptr<MessagingRepository> makeRepository() override {
    // The demo runs on the view's clock. The core backend ignores this argument and uses the
    // system clock, which messagingClock below then returns as well.
    return backend->makeMine(_clock);
  }
  std::shared_ptr<SimulationClock> messagingClock() override { return backend->clock(); }
  // Waits in real time, as the pages and sheets slide, stepping the demo's clock meanwhile.
  bool until(const std::function<bool()>& done) {
    const bool demo = QString(backend->name()) == "demo";
    // The condition is tried before the clock moves, so a state that already holds is not stepped
    // past. Only the demo is stepped; the core gets nothing but real time, up to 60 seconds.
    return QmlHarness::waitFor(
        [&] {
          if (done()) return true;
          if (demo) _clock->advance(testing::kStep);
          return false;
        },
        std::chrono::seconds(60));
  }
  bool textBecomes(const QString& name, const QString& text) {
    // The text is read again after the wait, so a failure reports what the item showed in the end.
    const bool ok = until([&] { return textOf(name) == text; });
    EXPECT_TRUE(ok) << name.toStdString() << " shows \"" << textOf(name).toStdString() << "\"";
    return ok;
  }
  // What a reaction chip reads: its count beside the emoji.
  QString chipText(const QString& name) {
    // Gives an empty string while the chip or its content is not there, so it can be polled before
    // the chip exists.
    QQuickItem* chip = shown(name);
    QQuickItem* content = chip ? chip->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->property("text").toString() : QString();
  }
  // Clicks the item once it stands still, letting the demo's answers come meanwhile.
  void clickSettled(const QString& name) {
    ASSERT_TRUE(until([&] { return shown(name) != nullptr; })) << name.toStdString();
    clickWhenStill(name);
  }

  std::unique_ptr<testing::GroupsBackend> backend;
  QStringList others;
};

TEST_P(GroupScreensContract, TheInfoPageShowsTheGroupAndTakesARenameAndARemoval) {
  // The group has three people, the reader and both others, which is where "3 members" comes from
  // and why one removal leaves "2 members".
  const QString id = groupWith(others);
  ASSERT_FALSE(id.isEmpty());
  // The id goes into the path percent-encoded, as the page's own location has it; "g:1" would
  // become "g%3A1".
  load("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(id)) + "/info");
  ASSERT_TRUE(until([&] { return shown("group-info-name"); }));
  textBecomes("group-info-name", "Climbers");
  textBecomes("group-info-count", "3 members");
  const QString me = backend->myId();
  for (const QString& row :
       {QString("group-edit"), QString("group-add-members"), QString("group-invite-link"),
        QString("group-leave"), "group-member-" + me, "group-role-" + me,
        "group-member-" + others[0], "group-member-" + others[1]}) {
    EXPECT_TRUE(until([&] { return shown(row); })) << row.toStdString();
  }
  EXPECT_FALSE(shown("group-info-left"));

  clickSettled("group-edit");
  ASSERT_TRUE(until([&] { return shown("group-edit-name"); }));
  // Put straight into the field, blanks included. The page must show "Alpinists", so the name is
  // trimmed between here and the group.
  shown("group-edit-name")->setProperty("text", " Alpinists ");
  clickSettled("group-edit-save");
  textBecomes("group-info-name", "Alpinists");

  // Removing takes three clicks: the member's row opens his actions, then the removal is chosen,
  // then confirmed. The row disappears only after that.
  clickSettled("group-member-" + others[1]);
  clickSettled("member-remove");
  clickSettled("group-confirm");
  EXPECT_TRUE(until([&] { return !shown("group-member-" + others[1]); }));
  textBecomes("group-info-count", "2 members");
}

TEST_P(GroupScreensContract, AChannelPostsFooterTakesAReactionAndAComment) {
  std::optional<MessagingResult<QString>> made;
  groupsClient().create(std::nullopt, {others[0]}, GroupMode::Channel, "News",
                        [&](auto r) { made = r; });
  ASSERT_TRUE(until([&] { return made.has_value(); }));
  ASSERT_TRUE(*made) << made->error().message.toStdString();
  // Two layers come off here: the optional says that an answer came, the result inside it that the
  // answer was a success. Both were checked above.
  const QString id = **made;
  // Comments and views on, whatever a new channel starts with.
  std::optional<GroupV2Info> info;
  auto feed = groupsClient().watch(id, [&](const GroupV2Info& i) { info = i; });
  ASSERT_TRUE(until([&] { return info.has_value(); }));
  // Starts from the channel's present switches, as the call replaces the whole set and a default
  // one would reset the others.
  GroupSwitches on = info->switches;
  on.commentsOn = on.viewsOn = true;
  std::optional<Done> switched;
  groupsClient().setSwitches(id, on, [&](Done r) { switched = r; });
  ASSERT_TRUE(until([&] { return switched.has_value(); }));
  ASSERT_TRUE(*switched) << switched->error().message.toStdString();
  std::optional<MessagingResult<ChatMessage>> sent;
  groupsClient().sendText(id, "Trail report", {}, [&](auto r) { sent = r; });
  ASSERT_TRUE(until([&] { return sent.has_value(); }));
  ASSERT_TRUE(*sent) << sent->error().message.toStdString();
  const QString post = (*sent)->id;

  load(chatRoute(id));
  ASSERT_TRUE(until([&] { return shown("post-footer-" + post); }));
  // With no comments yet the button reads "Comment"; after the first it shows the count, "1
  // comment".
  textBecomes("post-comments-text-" + post, "Comment");

  // A reaction from the palette becomes the reader's chip.
  clickSettled("post-add-reaction-" + post);
  clickSettled("palette-" + kThumbs);
  ASSERT_TRUE(until([&] { return !shown("palette-" + kThumbs); })) << "the palette closes";
  // A chip is named after its post and its emoji, and its text is the emoji with the count, here 1
  // for the reader's own reaction.
  const QString chip = "post-reaction-" + post + "-" + kThumbs;
  EXPECT_TRUE(until([&] { return chipText(chip) == kThumbs + " 1"; }))
      << chipText(chip).toStdString();

  clickSettled("post-comments-" + post);
  ASSERT_TRUE(until([&] { return shown("comment-field"); }));
  shown("comment-field")->setProperty("text", "See you there");
  clickSettled("comment-send");
  textBecomes("post-comments-text-" + post, "1 comment");
}

// Both labels are registered in each build. Without the test service the core factory gives null
// and its tests are skipped, so they still show up in the results.
INSTANTIATE_TEST_SUITE_P(
    Clients, GroupScreensContract,
    ::testing::Values(std::make_pair("demo", MakeGroupsBackend(testing::demoGroupsBackend)),
                      std::make_pair("core", MakeGroupsBackend(testing::coreGroupsBackend))),
    [](const auto& info) { return std::string(info.param.first); });

// The label from the pair becomes the end of the test's name, so a failure says which side it
// happened on.
INSTANTIATE_TEST_SUITE_P(
    Clients, GroupsContract,
    ::testing::Values(std::make_pair("demo", MakeGroupsBackend(testing::demoGroupsBackend)),
                      std::make_pair("core", MakeGroupsBackend(testing::coreGroupsBackend))),
    [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace orlind::app
