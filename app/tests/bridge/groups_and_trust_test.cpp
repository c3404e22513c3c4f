// Three messengers through the generated API against the test service, which runs as a
// process of its own: groups of both generations made and changed, a first-generation
// group upgraded, an invite link joined from another account, the own profile and handle, contacts, devices, and a
// peer's safety number verified with its digest; and the errors of a few hostile calls.

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/core_loader.h"
#include "bridge_service.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app::bridge {
namespace {

using bridge::testing::waitFor;
using namespace std::chrono_literals;

using bridge::testing::Account;
using bridge::testing::BridgeService;

// The answer of a normal call, waited for on the event loop with a bound.
template <class T, class E>
CallResult<T, E> await(const Pending<T, E>& pending) {
  // The wait is bounded at 60000 ms, and running out of time is turned into a CoreFailure with an
  // empty raw answer. A lost answer then fails the calling test through the same path as any other
  // error instead of hanging it.
  if (!pending.wait(60000))
    return std::unexpected(CallError<E>(CoreFailure{QStringLiteral("no answer in time"), {}}));
  // Dereferencing is valid here because a wait that returned true means the result is there. The
  // result is copied out, so the caller's value does not depend on the pending object, which is
  // often a temporary of the same expression.
  return *pending.result();
}

// Gives an empty text for a success, so it can be streamed after an assertion without first asking
// whether there is an error to read. It covers only the outer result: a successful call that holds
// an empty optional also gives an empty text.
template <class T, class E>
std::string why(const CallResult<T, E>& r) {
  return r ? std::string() : errorText(r.error()).toStdString();
}

// The typed error of a failed call; a success or another failure has kind `closed` and
// says what it was.
template <class T>
MessengerError failure(const CallResult<T, MessengerError>& r) {
  // `closed` serves as the marker for "not the typed error that was wanted". No case in this
  // document expects that kind, so a call that succeeds by surprise fails the comparison of kinds,
  // and the message tells which of the two happened.
  if (r) return {MessengerErrorKind::closed, 0, QStringLiteral("succeeded")};
  if (const auto* e = std::get_if<MessengerError>(&r.error())) return *e;
  return {MessengerErrorKind::closed, 0, errorText(r.error())};
}

// Each test gets a fresh fixture object, hence its own service and three newly opened accounts.
// That is why tests can count chats, devices and members from zero. Members are destroyed in
// reverse order of declaration, so the accounts go before the service and the context they were
// opened with.
class GroupsAndTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before ensureCore() so that the variable is already in the environment when the core is
    // looked up and loaded.
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    // Reading error() in the message is fine only because gtest evaluates the streamed part when
    // the assertion fails, which here means that the result holds an error.
    ASSERT_TRUE(loaded.result()->has_value()) << errorText(loaded.result()->error()).toStdString();
    ASSERT_TRUE(service.ready());
    // Guards the indexing below: devices[i] is paired with people[i], so fewer than three devices
    // would be read out of range.
    ASSERT_EQ(service.devices.size(), 3);
    for (int i = 0; i < 3; ++i) {
      people[i]->device = service.devices[i];
      // A fatal assertion inside open() returns only from open(). Without this wrapper SetUp would
      // carry on with an account that has no messenger.
      ASSERT_NO_FATAL_FAILURE(open(*people[i]));
    }
    // A second pass, begun only when all three accounts are open. It holds the test back until
    // each one is online and the service answers for its keys, since the tests start at once with
    // calls that reach the other accounts' devices.
    for (Account* a : people) {
      ASSERT_TRUE(a->online()) << a->device.phone.toStdString();
      const auto keys = service.ask(QStringLiteral("keys ") + a->device.address());
      // The optional is tested before it is dereferenced: no answer at all and an answer that does
      // not start with "keys " both fail, and the message tells them apart.
      ASSERT_TRUE(keys && keys->startsWith(QStringLiteral("keys ")))
          << keys.value_or(QStringLiteral("no answer")).toStdString();
    }
  }

  // gtest runs this even when SetUp stopped early, so closeAccount can be handed accounts that
  // were never opened.
  void TearDown() override {
    for (Account* a : people) bridge::testing::closeAccount(*a);
  }

  // Returns void because the ASSERT macros need it. openAccount reports by text, where an empty
  // string means success.
  void open(Account& a) {
    const QString failed = bridge::testing::openAccount(a, service, &context);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  }

  // The answer has two layers: whether the call worked, and whether the chat has v2 state. A
  // failed call is recorded as a test failure and then returned as nullopt, so a caller sees the
  // same value for both. EXPECT is used since ASSERT cannot return from a function with a value.
  std::optional<GroupV2Info> v2Info(Account& a, const QString& chat) {
    auto got = await(a.messenger->groupV2Info(chat));
    EXPECT_TRUE(got.has_value()) << why(got);
    return got ? *got : std::nullopt;
  }
  // Waits until the account's view of the group satisfies `pred`; says what it saw last.
  ::testing::AssertionResult v2Holds(Account& a, const QString& chat,
                                     const std::function<bool(const GroupV2Info&)>& pred) {
    // Kept outside the predicate so that the last state read is still there for the failure
    // message. Because the predicate goes through v2Info, a call that fails during the wait marks
    // the test as failed even if a later read satisfies `pred`.
    std::optional<GroupV2Info> last;
    if (a.settles([&] {
          last = v2Info(a, chat);
          return last && pred(*last);
        }))
      return ::testing::AssertionSuccess();
    if (!last) return ::testing::AssertionFailure() << "no v2 state";
    return ::testing::AssertionFailure()
           << "members " << last->members.join(QLatin1Char(',')).toStdString() << ", count "
           << last->memberCount << ", admins "
           << last->adminIds.join(QLatin1Char(',')).toStdString() << ", topics on "
           << last->topicsOn << ", name " << last->name.toStdString();
  }

  // Waits until the service's counts for one post satisfy `pred`: a reaction is a queued job,
  // not a part of the call that asks for it. Says what it counted last.
  ::testing::AssertionResult countsHold(Account& a, const QString& chat, const QString& post,
                                        const std::function<bool(const GroupPostCounters&)>& pred) {
    // `last` and `failed` outlive each attempt for the sake of the final message. Unlike v2Holds,
    // a failed call here is only remembered as text and tried again, so a passing error does not
    // fail the test.
    std::optional<GroupPostCounters> last;
    QString failed;
    const auto holds = [&] {
      auto got = await(a.messenger->groupV2Counters(chat, {post}));
      if (!got) {
        failed = errorText(got.error());
        return false;
      }
      // One post was asked for, so only a single entry with that very id counts. Anything else is
      // taken as "not yet" and leaves `last` at the previous good reading.
      if (got->size() != 1 || (*got)[0].postId != post) return false;
      // Stored before `pred` is asked, so that counts which do not satisfy it are the ones
      // reported.
      last = (*got)[0];
      return pred(*last);
    };
    // The job's end is no event of the messenger's, so the counts are asked again every
    // quarter second as well as after each event.
    QDeadlineTimer deadline(60000);
    // Each round asks first and waits afterwards, so counts that already hold return without
    // delay. The deadline is looked at only between rounds, so a slow call can carry the loop past
    // 60 seconds.
    while (!deadline.hasExpired()) {
      if (holds()) return ::testing::AssertionSuccess();
      // Taken after the question, so events that came in while it was being answered do not cut
      // the wait short. The 250 ms limit makes up for that: a change that such an event announced
      // is picked up in the next round at the latest.
      const auto before = a.seen.size();
      waitFor([&] { return a.seen.size() > before; }, 250ms);
    }
    // One more look after the deadline, because the counts may have changed during the last wait.
    if (holds()) return ::testing::AssertionSuccess();
    // Without any reading the message falls back on the last call error. That text is empty when
    // the calls did succeed but did not return the one entry asked for.
    if (!last) return ::testing::AssertionFailure() << "no counts: " << failed.toStdString();
    return ::testing::AssertionFailure() << "comments " << last->comments << ", reactions "
                                         << last->reactions.size();
  }

  // Handed to openAccount for each of the three accounts, so it has to live as long as they do.
  // Declaring it first makes it the last member to be destroyed.
  QObject context;
  BridgeService service{{QStringLiteral("+15550008001"), QStringLiteral("+15550008002"),
                         QStringLiteral("+15550008003")}};
  Account alice, bob, carol;
  // Pointers to the members above, in the order in which SetUp hands out the devices. They stay
  // valid because the fixture object is not copied or moved.
  Account* people[3] = {&alice, &bob, &carol};
};

TEST_F(GroupsAndTrust, AFirstGenerationGroupIsMadeChangedAndJoinedByItsLink) {
  const QString me = alice.device.userId, bobId = bob.device.userId;
  auto made = await(alice.messenger->createGroup(QStringLiteral("Ropes"), {bobId}, std::nullopt));
  ASSERT_TRUE(made.has_value()) << why(made);
  const QString chat = *made;
  // isGroupV2 returns its result directly rather than a pending one, so there is nothing to await.
  const auto isV2 = alice.messenger->isGroupV2(chat);
  ASSERT_TRUE(isV2.has_value()) << why(isV2);
  EXPECT_FALSE(*isV2);

  auto info = await(alice.messenger->groupInfo(chat));
  ASSERT_TRUE(info.has_value()) << why(info);
  EXPECT_EQ(info->chatId, chat);
  EXPECT_EQ(info->name, QStringLiteral("Ropes"));
  EXPECT_EQ(info->myRole, GroupRole::owner);
  // Fatal, since the lines below index both members. The order is checked as well: the maker comes
  // first, then the invited member.
  ASSERT_EQ(info->members.size(), 2);
  EXPECT_EQ(info->members[0].userId, me);
  EXPECT_TRUE(info->members[0].isMe);
  EXPECT_EQ(info->members[1].userId, bobId);
  EXPECT_EQ(info->members[1].role, GroupRole::member);

  // A new name and description, the edit right left as it was; bob out, in again, an admin.
  auto edited =
      await(alice.messenger->updateGroup(chat, QStringLiteral("Ropes and knots"), std::nullopt,
                                         false, QStringLiteral("weekly"), std::nullopt));
  ASSERT_TRUE(edited.has_value()) << why(edited);
  auto removed = await(alice.messenger->removeGroupMember(chat, bobId));
  ASSERT_TRUE(removed.has_value()) << why(removed);
  info = await(alice.messenger->groupInfo(chat));
  ASSERT_TRUE(info.has_value()) << why(info);
  // Only alice is left. Checking this in between shows that the removal took effect, so that the
  // later count of 2 comes from adding bob again and not from a removal that did nothing.
  EXPECT_EQ(info->members.size(), 1);
  auto added = await(alice.messenger->addGroupMembers(chat, {bobId}));
  ASSERT_TRUE(added.has_value()) << why(added);
  auto admin = await(alice.messenger->setGroupAdmin(chat, bobId, true));
  ASSERT_TRUE(admin.has_value()) << why(admin);
  info = await(alice.messenger->groupInfo(chat));
  ASSERT_TRUE(info.has_value()) << why(info);
  EXPECT_EQ(info->name, QStringLiteral("Ropes and knots"));
  EXPECT_EQ(info->description, std::optional<QString>(QStringLiteral("weekly")));
  EXPECT_TRUE(info->onlyAdminsCanEdit);
  ASSERT_EQ(info->members.size(), 2);
  EXPECT_EQ(info->members[1].role, GroupRole::admin);

  // Carol, never a member, reads the card behind the link and asks to join.
  auto link = await(alice.messenger->groupInviteLink(chat, false));
  ASSERT_TRUE(link.has_value()) << why(link);
  auto preview = await(carol.messenger->previewInvite(*link));
  ASSERT_TRUE(preview.has_value()) << why(preview);
  EXPECT_EQ(preview->chatId, chat);
  EXPECT_EQ(preview->name, QStringLiteral("Ropes and knots"));
  // Alice and bob; looking at the card does not count carol in.
  EXPECT_EQ(preview->memberCount, 2u);
  EXPECT_FALSE(preview->isMember);
  auto joined = await(carol.messenger->joinByInvite(*link));
  ASSERT_TRUE(joined.has_value()) << why(joined);
  EXPECT_EQ(*joined, chat);
  auto waiting = await(carol.messenger->groupInfo(chat));
  ASSERT_TRUE(waiting.has_value()) << why(waiting);
  // Joining succeeds and returns the chat id although carol is not a member yet. Her own view
  // shows the pending state as `joining` set together with an absent role, so a successful join
  // must not be read as membership.
  EXPECT_TRUE(waiting->joining);
  EXPECT_FALSE(waiting->myRole.has_value());

  // A new link replaces the old one.
  auto fresh = await(alice.messenger->groupInviteLink(chat, true));
  ASSERT_TRUE(fresh.has_value()) << why(fresh);
  EXPECT_NE(*fresh, *link);
}

// As two people who registered without a profile name meet: alice starts a chat with bob's
// number, bob reads her first message, and alice makes a group with him, then adds carol.
// Each side's lines of the group name the others as that side knows them (here, by phone
// number); the own account is left for the app to word.
TEST_F(GroupsAndTrust, GroupLinesNameThePeopleAsEachSideKnowsThem) {
  // The ids are copied up front because the checks compare three points of view: alice's lines,
  // bob's lines, and the targets named in each.
  const QString aliceId = alice.device.userId, bobId = bob.device.userId,
                carolId = carol.device.userId;
  // This lookup gives alice the two phone numbers that her lines show later as target names. Bob
  // makes no such lookup in this test, which is why less is asserted about how he sees carol.
  auto found = await(alice.messenger->lookupContacts({bob.device.phone, carol.device.phone}));
  ASSERT_TRUE(found.has_value()) << why(found);
  ASSERT_EQ(found->size(), 2);
  auto sent = await(alice.messenger->sendText(bobId, QStringLiteral("hi"), std::nullopt));
  ASSERT_TRUE(sent.has_value()) << why(sent);
  // A direct chat goes by the other person's user id, so on bob's side the chat with alice is
  // aliceId, while alice sent to bobId. Waiting here makes sure that bob has her message before
  // the group is made.
  ASSERT_TRUE(bob.saw([&](const MessengerEvent& e) {
    return e.kind == MessengerEventKind::messageAdded && e.chatId == aliceId;
  }));

  auto made = await(alice.messenger->createGroup(QStringLiteral("Ropes"), {bobId}, std::nullopt));
  ASSERT_TRUE(made.has_value()) << why(made);
  const QString chat = *made;
  auto added = await(alice.messenger->addGroupMembers(chat, {carolId}));
  ASSERT_TRUE(added.has_value()) << why(added);

  // The group's lines in `a`'s chat, once one of `kind` is there.
  auto lineOf = [&](Account& a, GroupEventKind kind) -> std::optional<GroupEvent> {
    // Filled by reference from inside the wait. It stays empty if no such line turns up in time,
    // which the callers assert before they dereference it.
    std::optional<GroupEvent> got;
    a.settles([&] {
      auto page = await(a.messenger->listMessages(chat, std::nullopt, 50));
      if (!page) return false;
      // There is no break, so when a page holds several lines of the kind, the last one in page
      // order wins. A failed listMessages only means another try.
      for (const auto& m : *page)
        if (m.groupEvent && m.groupEvent->kind == kind) got = m.groupEvent;
      return got.has_value();
    });
    return got;
  };
  // One slot holding an empty name, which is not the same as an empty list: targetNames keeps a
  // place for each target, even for one that is left unnamed.
  const QStringList unnamed{QString()};

  auto aliceMade = lineOf(alice, GroupEventKind::created);
  ASSERT_TRUE(aliceMade);
  EXPECT_EQ(aliceMade->actor, aliceId);
  EXPECT_FALSE(aliceMade->actorName);  // no profile name: the app says "You"
  EXPECT_EQ(aliceMade->newName, QStringLiteral("Ropes"));
  EXPECT_EQ(aliceMade->targetNames, QStringList{bob.device.phone});
  auto aliceAdded = lineOf(alice, GroupEventKind::membersAdded);
  ASSERT_TRUE(aliceAdded);
  EXPECT_EQ(aliceAdded->targets, QStringList{carolId});
  EXPECT_EQ(aliceAdded->targetNames, QStringList{carol.device.phone});

  auto bobMade = lineOf(bob, GroupEventKind::created);
  ASSERT_TRUE(bobMade);
  EXPECT_EQ(bobMade->actor, aliceId);
  EXPECT_EQ(bobMade->actorName, alice.device.phone);
  EXPECT_EQ(bobMade->newName, QStringLiteral("Ropes"));
  EXPECT_EQ(bobMade->targets, QStringList{bobId});
  // Bob is himself the target here, so his name is left blank for the app to word, just as alice's
  // actorName is absent in her own line.
  EXPECT_EQ(bobMade->targetNames, unnamed);
  auto bobAdded = lineOf(bob, GroupEventKind::membersAdded);
  ASSERT_TRUE(bobAdded);
  EXPECT_EQ(bobAdded->actorName, alice.device.phone);
  EXPECT_EQ(bobAdded->targets, QStringList{carolId});
  // Only the number of names is checked: bob never looked up carol's number, so the test does not
  // fix what he sees in her place.
  EXPECT_EQ(bobAdded->targetNames.size(), 1);
}

TEST_F(GroupsAndTrust, AFirstGenerationGroupIsUpgradedToAV2GroupWithItsMembers) {
  // Waits until v2 groups can be used. An error from the query counts as "not yet" through
  // value_or(false), so it shows up as a timeout and not as an error text.
  ASSERT_TRUE(alice.settles([&] { return alice.messenger->groupsV2Available().value_or(false); }));
  auto made =
      await(alice.messenger->createGroup(QStringLiteral("Old"), {bob.device.userId}, std::nullopt));
  ASSERT_TRUE(made.has_value()) << why(made);
  auto upgraded = await(alice.messenger->upgradeGroupV2(*made));
  ASSERT_TRUE(upgraded.has_value()) << why(upgraded);
  // The upgrade yields a chat with an id of its own, so the checks that follow must use *upgraded;
  // *made still names the old group.
  EXPECT_NE(*upgraded, *made);
  const auto isV2 = alice.messenger->isGroupV2(*upgraded);
  ASSERT_TRUE(isV2.has_value()) << why(isV2);
  EXPECT_TRUE(*isV2);
  auto info = v2Info(alice, *upgraded);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, QStringLiteral("Old"));
  EXPECT_EQ(info->memberCount, 2u);
}

TEST_F(GroupsAndTrust, AChannelIsMadeTurnedIntoAGroupGivenTopicsAndItsMembersChanged) {
  ASSERT_TRUE(alice.settles([&] { return alice.messenger->groupsV2Available().value_or(false); }));
  const QString bobId = bob.device.userId, carolId = carol.device.userId;

  // As the app makes them: a channel with an open link.
  auto made = await(alice.messenger->createGroupV2(QStringLiteral("Climbers"), true, {bobId}, true,
                                                   std::nullopt));
  ASSERT_TRUE(made.has_value()) << why(made);
  const QString chat = *made;
  const auto isV2 = alice.messenger->isGroupV2(chat);
  ASSERT_TRUE(isV2.has_value()) << why(isV2);
  EXPECT_TRUE(*isV2);
  auto first = v2Info(alice, chat);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->chatId, chat);
  EXPECT_EQ(first->name, QStringLiteral("Climbers"));
  EXPECT_TRUE(first->isChannel);
  EXPECT_TRUE(first->inviteOpen);
  EXPECT_TRUE(first->amAdmin);
  EXPECT_EQ(first->ownerUserId, alice.device.userId);

  // `false` turns the channel off; the isChannel check below confirms which way the flag goes.
  auto mode = await(alice.messenger->groupV2SetMode(chat, false));
  ASSERT_TRUE(mode.has_value()) << why(mode);
  // An empty topicId marks a topic that does not exist yet. The id it receives is read back from
  // the group's state and is needed for sending into the topic further down.
  const GroupTopicV2 routes{.topicId = QString(),
                            .title = QStringLiteral("Routes"),
                            .iconEmoji = QStringLiteral("🧗"),
                            .locked = true,
                            .closed = false};
  auto topics = await(alice.messenger->groupV2SetTopics(chat, true, {routes}));
  ASSERT_TRUE(topics.has_value()) << why(topics);
  // A snapshot taken after both changes. It is not refreshed later, so the topic id and the member
  // list read from it below are those of this moment, before carol is added.
  auto now = v2Info(alice, chat);
  ASSERT_TRUE(now.has_value());
  EXPECT_FALSE(now->isChannel);
  EXPECT_TRUE(now->topicsOn);
  ASSERT_EQ(now->topics.size(), 1);
  EXPECT_EQ(now->topics[0].title, QStringLiteral("Routes"));
  EXPECT_EQ(now->topics[0].iconEmoji, QStringLiteral("🧗"));
  EXPECT_TRUE(now->topics[0].locked);
  EXPECT_FALSE(now->topics[0].topicId.isEmpty()) << "a new topic gets an id of its own";

  // A post (the short form leaves thread root and topic absent), a comment under it and a
  // message in the topic: each feed shows its own.
  auto post = await(alice.messenger->sendGroupV2(chat, QStringLiteral("hi all"), {}));
  ASSERT_TRUE(post.has_value()) << why(post);
  auto comment = await(
      alice.messenger->sendGroupV2(chat, QStringLiteral("first"), post->id, std::nullopt, {}));
  ASSERT_TRUE(comment.has_value()) << why(comment);
  auto inTopic = await(alice.messenger->sendGroupV2(chat, QStringLiteral("route"), std::nullopt,
                                                    now->topics[0].topicId, {}));
  ASSERT_TRUE(inTopic.has_value()) << why(inTopic);
  // Reduces a feed to its texts in order, so a whole feed can be compared at once.
  const auto texts = [](const QList<ChatMessage>& list) {
    QStringList out;
    for (const auto& m : list) out << m.text;
    return out;
  };
  auto comments = await(alice.messenger->groupV2Comments(chat, post->id, std::nullopt, 500));
  ASSERT_TRUE(comments.has_value()) << why(comments);
  // An exact comparison: a post or a topic message leaking into the comments would fail it. The
  // main feed is checked with contains() instead, so other lines in it do not matter.
  EXPECT_EQ(texts(*comments), QStringList{QStringLiteral("first")});
  auto topical =
      await(alice.messenger->groupV2TopicMessages(chat, now->topics[0].topicId, std::nullopt, 500));
  ASSERT_TRUE(topical.has_value()) << why(topical);
  EXPECT_EQ(texts(*topical), QStringList{QStringLiteral("route")});
  auto mainFeed =
      await(alice.messenger->groupV2TopicMessages(chat, std::nullopt, std::nullopt, 500));
  ASSERT_TRUE(mainFeed.has_value()) << why(mainFeed);
  EXPECT_TRUE(texts(*mainFeed).contains(QStringLiteral("hi all")));
  EXPECT_FALSE(texts(*mainFeed).contains(QStringLiteral("first")));
  EXPECT_FALSE(texts(*mainFeed).contains(QStringLiteral("route")));

  // A reaction on the post, seen and counted, then withdrawn.
  auto seenPost = await(alice.messenger->groupV2MarkSeen(chat, post->id));
  ASSERT_TRUE(seenPost.has_value()) << why(seenPost);
  // Takes only the post's id and no chat. Success means that the reaction was accepted, not that
  // it is counted yet, hence the wait through countsHold.
  auto reacted = await(alice.messenger->groupV2React(post->id, QStringLiteral("👍")));
  ASSERT_TRUE(reacted.has_value()) << why(reacted);
  ASSERT_TRUE(countsHold(alice, chat, post->id, [](const GroupPostCounters& c) {
    return c.comments == 1u && c.reactions.size() == 1 &&
           c.reactions[0].emoji == QStringLiteral("👍") && c.reactions[0].count == 1u &&
           c.reactions[0].mine;  // the reaction is this account's own
  }));
  // An absent emoji withdraws the reaction. The list of reactions must then become empty; an entry
  // left with a count of zero would not pass.
  auto withdrawn = await(alice.messenger->groupV2React(post->id, std::nullopt));
  ASSERT_TRUE(withdrawn.has_value()) << why(withdrawn);
  ASSERT_TRUE(countsHold(alice, chat, post->id,
                         [](const GroupPostCounters& c) { return c.reactions.isEmpty(); }));

  const auto lists = [](const GroupV2Info& i, const QString& user) {
    return i.members.contains(user);
  };
  // Bob joined the channel as a subscriber, whom a channel does not show; he still counts.
  EXPECT_FALSE(lists(*now, bobId));
  // Alice and bob make 2. With carol added it becomes 3, and with bob removed 2 again; the later
  // waits also ask for carol in the list, so the two states with a count of 2 cannot be confused.
  ASSERT_TRUE(v2Holds(alice, chat, [&](const GroupV2Info& i) { return i.memberCount == 2; }));
  auto carolIn = await(alice.messenger->groupV2AddMembers(chat, {carolId}));
  ASSERT_TRUE(carolIn.has_value()) << why(carolIn);
  ASSERT_TRUE(v2Holds(
      alice, chat, [&](const GroupV2Info& i) { return lists(i, carolId) && i.memberCount == 3; }));
  auto bobOut = await(alice.messenger->groupV2RemoveMembers(chat, {bobId}));
  ASSERT_TRUE(bobOut.has_value()) << why(bobOut);
  ASSERT_TRUE(v2Holds(
      alice, chat, [&](const GroupV2Info& i) { return lists(i, carolId) && i.memberCount == 2; }));
  auto carolAdmin = await(alice.messenger->groupV2SetAdmin(chat, carolId, true));
  ASSERT_TRUE(carolAdmin.has_value()) << why(carolAdmin);
  ASSERT_TRUE(
      v2Holds(alice, chat, [&](const GroupV2Info& i) { return i.adminIds.contains(carolId); }));

  // Carol hears of the group, its topic and her role.
  ASSERT_TRUE(v2Holds(carol, chat, [&](const GroupV2Info& i) {
    // Read from carol's own messenger. Topics were turned on before she was added, so she has to
    // learn the group's present state and not just the changes made after she came in.
    return i.name == QStringLiteral("Climbers") && i.topicsOn && i.adminIds.contains(carolId);
  }));
}

TEST_F(GroupsAndTrust, TheOwnProfileHandleContactsAndDevices) {
  // The outer value says that the call worked, the inner one whether a profile exists. A new
  // account has none, and that is not an error.
  auto none = await(alice.messenger->myProfile());
  ASSERT_TRUE(none.has_value()) << why(none);
  EXPECT_FALSE(none->has_value());
  auto set = await(
      alice.messenger->setMyProfile(Profile{.name = QStringLiteral(" Alice "), .avatar = {}}));
  ASSERT_TRUE(set.has_value()) << why(set);
  auto mine = await(alice.messenger->myProfile());
  ASSERT_TRUE(mine.has_value() && mine->has_value()) << why(mine);
  // The name was set as " Alice ", so the surrounding spaces are removed before it is stored.
  EXPECT_EQ((*mine)->name, QStringLiteral("Alice"));
  EXPECT_FALSE((*mine)->avatar.has_value());

  auto claimed = await(alice.messenger->setHandle(QStringLiteral("Alice_8")));
  ASSERT_TRUE(claimed.has_value()) << why(claimed);
  // A handle that is refused is still a successful call: `ok` carries the verdict and `reason` the
  // explanation, so both layers need checking.
  EXPECT_TRUE(claimed->ok) << claimed->reason.toStdString();
  auto handle = await(alice.messenger->myHandle());
  ASSERT_TRUE(handle.has_value()) << why(handle);
  EXPECT_EQ(*handle, QStringLiteral("Alice_8"));
  // Handles are matched without regard to case but kept as they were typed: "alice_8" finds the
  // account and gives back "Alice_8", and "ALICE_8" counts as taken.
  auto found = await(bob.messenger->lookupHandle(QStringLiteral("alice_8")));
  ASSERT_TRUE(found.has_value()) << why(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->userId, alice.device.userId);
  EXPECT_EQ((*found)->handle, QStringLiteral("Alice_8"));
  auto taken = await(bob.messenger->checkHandle(QStringLiteral("ALICE_8")));
  ASSERT_TRUE(taken.has_value()) << why(taken);
  EXPECT_FALSE(taken->ok);
  auto nobody = await(bob.messenger->lookupHandle(QStringLiteral("nobody_here")));
  ASSERT_TRUE(nobody.has_value()) << why(nobody);
  EXPECT_FALSE(nobody->has_value());

  // Bob's number found through the service makes him a contact with it.
  auto matched =
      await(alice.messenger->lookupContacts({bob.device.phone, QStringLiteral("+15550008999")}));
  ASSERT_TRUE(matched.has_value()) << why(matched);
  // Two numbers were asked for, but only bob's is among the three the fixture registers. The
  // unknown number is left out of the answer rather than returned as an empty entry.
  ASSERT_EQ(matched->size(), 1);
  EXPECT_EQ((*matched)[0].userId, bob.device.userId);
  auto contacts = await(alice.messenger->listContacts());
  ASSERT_TRUE(contacts.has_value()) << why(contacts);
  const auto bobContact = std::find_if(contacts->begin(), contacts->end(), [&](const Contact& c) {
    return c.userId == bob.device.userId;
  });
  // Must be fatal, because the iterator is dereferenced on the next line.
  ASSERT_NE(bobContact, contacts->end());
  EXPECT_EQ(bobContact->phone, std::optional<QString>(bob.device.phone));

  // A name and a picture chosen on this device for bob show in the list until removed.
  const QByteArray jpeg("\xff\xd8\xff\xe0 picture", 12);
  auto named = await(alice.messenger->setPeerName(bob.device.userId, QStringLiteral("Bobby")));
  ASSERT_TRUE(named.has_value()) << why(named);
  auto pictured = await(alice.messenger->setPeerAvatar(bob.device.userId, jpeg));
  ASSERT_TRUE(pictured.has_value()) << why(pictured);
  // Reads the list anew on each call, so it shows the state after the latest change. Both a failed
  // call and a missing contact give nullopt, but only the failed call records a failure here.
  const auto bobInList = [&]() -> std::optional<Contact> {
    auto listed = await(alice.messenger->listContacts());
    EXPECT_TRUE(listed.has_value()) << why(listed);
    if (!listed) return std::nullopt;
    for (const Contact& c : *listed)
      if (c.userId == bob.device.userId) return c;
    return std::nullopt;
  };
  auto shown = bobInList();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->name, std::optional<QString>(QStringLiteral("Bobby")));
  EXPECT_EQ(shown->avatar, std::optional<QByteArray>(jpeg));
  // nullopt removes the chosen name and, on the next line, the chosen picture. They are separate
  // settings, so each has to be cleared by itself.
  ASSERT_TRUE(await(alice.messenger->setPeerName(bob.device.userId, std::nullopt)).has_value());
  ASSERT_TRUE(await(alice.messenger->setPeerAvatar(bob.device.userId, std::nullopt)).has_value());
  shown = bobInList();
  ASSERT_TRUE(shown.has_value());
  // Only the chosen name has to be gone; what the list shows in its place is left open. The
  // picture, in contrast, must be absent.
  EXPECT_NE(shown->name, std::optional<QString>(QStringLiteral("Bobby")));
  EXPECT_FALSE(shown->avatar.has_value());

  auto hint = await(alice.messenger->restoreProfileHint());
  ASSERT_TRUE(hint.has_value()) << why(hint);
  EXPECT_FALSE(hint->has_value()) << "nothing was restored";

  auto devices = await(alice.messenger->listDevices());
  ASSERT_TRUE(devices.has_value()) << why(devices);
  ASSERT_EQ(devices->size(), 1);
  EXPECT_EQ((*devices)[0].deviceId, alice.device.deviceId);
  EXPECT_TRUE((*devices)[0].current);
}

TEST_F(GroupsAndTrust, APeerIsVerifiedOnlyWithTheDigestOfItsSafetyNumber) {
  const QString bobId = bob.device.userId;
  // Fetching both device lists first gives alice bob's device.
  auto ours = await(alice.messenger->safetyNumber(bobId, true));
  ASSERT_TRUE(ours.has_value()) << why(ours);
  EXPECT_TRUE(ours->fresh);
  EXPECT_TRUE(ours->available);
  EXPECT_EQ(ours->peerDevices, 1u);
  EXPECT_EQ(ours->state, VerifiedState::unverified);
  ASSERT_EQ(ours->digits.size(), 12);
  ASSERT_EQ(ours->fingerprint.size(), 32);
  auto theirs = await(bob.messenger->safetyNumber(alice.device.userId, true));
  ASSERT_TRUE(theirs.has_value()) << why(theirs);
  // Both sides must arrive at the same digits although each one names the other as the peer.
  // Otherwise two people comparing them could never find a match.
  EXPECT_EQ(theirs->digits, ours->digits);

  QByteArray wrong = ours->fingerprint;
  // Flips a single bit, so the digest keeps its length of 32 bytes and differs in the smallest
  // possible way.
  wrong[0] = static_cast<char>(wrong[0] ^ 1);
  // Three near misses: the right length with one bit off, a correct prefix of 31 bytes, and
  // nothing at all. The last two would pass if the comparison covered only the bytes supplied.
  // Each one is answered with `false` from a successful call, not with an error.
  for (const QByteArray& digest : {wrong, ours->fingerprint.left(31), QByteArray()}) {
    auto marked = await(alice.messenger->markPeerVerified(bobId, digest));
    ASSERT_TRUE(marked.has_value()) << why(marked);
    EXPECT_FALSE(*marked);
  }
  // The trust is read back separately, to show that the rejected digests also left the stored
  // state alone.
  auto trust = await(alice.messenger->peerTrust(bobId));
  ASSERT_TRUE(trust.has_value()) << why(trust);
  EXPECT_EQ(*trust, VerifiedState::unverified);

  auto marked = await(alice.messenger->markPeerVerified(bobId, ours->fingerprint));
  ASSERT_TRUE(marked.has_value()) << why(marked);
  EXPECT_TRUE(*marked);
  trust = await(alice.messenger->peerTrust(bobId));
  ASSERT_TRUE(trust.has_value()) << why(trust);
  EXPECT_EQ(*trust, VerifiedState::verified);

  // Undoes the mark, and the state goes back to `unverified`, the same value as before the peer
  // was ever marked.
  auto cleared = await(alice.messenger->clearPeerVerified(bobId));
  ASSERT_TRUE(cleared.has_value()) << why(cleared);
  trust = await(alice.messenger->peerTrust(bobId));
  ASSERT_TRUE(trust.has_value()) << why(trust);
  EXPECT_EQ(*trust, VerifiedState::unverified);
}

TEST_F(GroupsAndTrust, HostileCallsAnswerTheirNamedErrorsAndChangeNothing) {
  const QString unknown = QStringLiteral("g:") + QString(32, QLatin1Char('0'));
  // `got` is filled while the array is being built, so all the calls have finished before the
  // first comparison. An empty `message` means that only the kind is checked.
  struct Case {
    const char* what;
    MessengerError got;
    MessengerErrorKind kind;
    QString message;
  };
  // A braced list is evaluated from left to right, so the calls run in the order written. The
  // about text depends on no profile name having been set by then, and the one call here that sets
  // a profile comes last and is refused.
  const Case cases[] = {
      {"the info of an unknown group", failure(await(alice.messenger->groupInfo(unknown))),
       MessengerErrorKind::notFound, QString()},
      {"the link of an unknown group",
       failure(await(alice.messenger->groupInviteLink(unknown, false))),
       MessengerErrorKind::notFound, QString()},
      {"a link of no group",
       failure(await(alice.messenger->previewInvite(QStringLiteral("not a link")))),
       MessengerErrorKind::invalid, QString()},
      {"the trust of no peer", failure(await(alice.messenger->peerTrust(QString()))),
       MessengerErrorKind::invalid, QStringLiteral("invalid argument: peer_user_id")},
      {"the own account as peer",
       failure(await(alice.messenger->markPeerVerified(alice.device.userId, QByteArray(32, 0)))),
       MessengerErrorKind::invalid, QStringLiteral("invalid argument: peer_user_id")},
      {"an about text before a name",
       failure(await(alice.messenger->setMyAbout(QStringLiteral("x")))),
       MessengerErrorKind::invalid, QStringLiteral("invalid argument: set a profile name first")},
      {"another account's provision",
       failure(await(alice.messenger->importProvision(LinkProvision{
           .userId = bob.device.userId, .phoneNumber = QString(), .peers = {}, .backupKey = {}}))),
       MessengerErrorKind::invalid,
       QStringLiteral("invalid argument: provision belongs to another account")},
      {"leaving an unknown group", failure(await(alice.messenger->leaveGroup(unknown))),
       MessengerErrorKind::notFound, QString()},
      {"consent in an unknown group",
       failure(await(alice.messenger->groupV2Consent(unknown, true))), MessengerErrorKind::invalid,
       QStringLiteral("group: unknown group")},
      {"revoking a device the account does not have",
       failure(await(alice.messenger->revokeDevice(alice.device.deviceId + 100))),
       MessengerErrorKind::notFound, QString()},
      {"an empty profile name",
       failure(await(
           alice.messenger->setMyProfile(Profile{.name = QStringLiteral(" \n"), .avatar = {}}))),
       MessengerErrorKind::invalid, QStringLiteral("invalid argument: name is empty")},
  };
  for (const Case& c : cases) {
    // Names the case in each failure below, since the assertions in the loop share the same two
    // source lines.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.kind, c.kind) << c.got.message.toStdString();
    if (!c.message.isEmpty()) {
      EXPECT_EQ(c.got.message, c.message);
    }
  }

  // Kept out of the table because an unknown device is no error here: the call succeeds with
  // `false`, whereas revokeDevice answers notFound for the same id.
  auto confirmed = await(alice.messenger->confirmOwnDevice(alice.device.deviceId + 100));
  ASSERT_TRUE(confirmed.has_value()) << why(confirmed);
  EXPECT_FALSE(*confirmed) << "no such device to accept";

  // Unknown chats are no v2 groups and have no v2 state; nothing was made or named.
  const auto isV2 = alice.messenger->isGroupV2(unknown);
  ASSERT_TRUE(isV2.has_value()) << why(isV2);
  EXPECT_FALSE(*isV2);
  auto info = await(alice.messenger->groupV2Info(unknown));
  ASSERT_TRUE(info.has_value()) << why(info);
  // The call itself succeeds and the inner optional is empty. groupInfo, given the same id,
  // answers with a notFound error instead.
  EXPECT_FALSE(info->has_value());
  auto chats = await(alice.messenger->listChats());
  ASSERT_TRUE(chats.has_value()) << why(chats);
  // The account is new in this test, so an empty list shows that none of the refused calls left a
  // chat behind.
  EXPECT_TRUE(chats->isEmpty());
  auto profile = await(alice.messenger->myProfile());
  ASSERT_TRUE(profile.has_value()) << why(profile);
  // Shows that the refused name of only white space did not leave an empty profile in place.
  EXPECT_FALSE(profile->has_value());
}

}  // namespace
}  // namespace orlind::app::bridge
