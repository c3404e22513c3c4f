// The core-backed groups-v2 client over a messenger without a core: what it
// sends (topic ids, limits, absent topics), how its live views reload (at once
// on a change of their chat, on the 5-second tick of a stepped clock, never
// two loads at once) and how the messenger's events become its notices.

#include "data/messaging/core_groups_v2.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bridge/runtime/binding.h"
#include "bridge/runtime/wire.h"
#include "shell/startup_log.h"
#include "messaging/fake_messenger.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using bridge::testing::FakeMessenger;
template <class T>
using P = gen::Pending<T, gen::MessengerError>;

// One pass may queue further work, so several passes let a call, its answer and the callback run
// through. The number is fixed and nothing here waits for a later event; a longer chain of queued
// steps would need more passes.
void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

gen::MessengerError refusal(gen::MessengerErrorKind kind, const QString& text) { return {kind, 0, text}; }

// The chat is always "g:1", which also decides whose change a messageAdded event is. The tests
// make the reader's own messages with no sender and outgoing set, so the client has to fill in the
// own id.
gen::ChatMessage coreMessage(const QString& id, std::optional<QString> sender, bool outgoing = false) {
  gen::ChatMessage m;
  m.id = id;
  m.chatId = "g:1";
  m.senderId = std::move(sender);
  m.outgoing = outgoing;
  return m;
}

// The overridden calls are const, so what they record and what they answer is mutable. Answers are
// read when a call comes in, which lets a test change them between two loads of the same view.
// Setters only record: a switch sent here does not alter the info returned afterwards.
class GroupsMessenger : public FakeMessenger {
 public:
  // Null until the client asks for events; each request opens a new stream and replaces this one,
  // so tests post to the stream opened last.
  mutable std::shared_ptr<gen::EventStream<gen::MessengerEvent>> stream;
  mutable QHash<QString, bool> v2;
  mutable std::optional<gen::GroupV2Info> info;
  // Checked before holdInfo and info, so while it is set each info call is refused, whatever the
  // other two hold.
  mutable std::optional<gen::MessengerError> infoRefusal;
  mutable bool holdInfo = false;
  // Info calls left open while holdInfo is set. The entry kept here and the one returned share
  // their answer, so completing the kept one finishes the client's load.
  mutable std::vector<P<std::optional<gen::GroupV2Info>>> heldInfo;
  mutable QList<gen::GroupPostCounters> counters;
  mutable QList<gen::ChatMessage> comments;
  mutable QList<std::uint32_t> commentLimits;
  mutable QList<std::optional<QString>> topicAsked;
  mutable QList<std::uint32_t> topicLimits;
  mutable QList<std::optional<QString>> reacted;
  mutable QList<QPair<bool, QList<gen::GroupTopicV2>>> topicsSet;
  // The mode, switches and topics calls write to this one list, so a test can check their order
  // and not just that they happened.
  mutable QStringList switchCalls;
  mutable bool available = false;
  mutable QList<std::optional<QString>> sentThread, sentTopic;

  std::shared_ptr<gen::EventStream<gen::MessengerEvent>> events() const override {
    stream = gen::EventStream<gen::MessengerEvent>::open();
    return stream;
  }
  gen::CallResult<bool, gen::MessengerError> isGroupV2(const QString& chatId) const override {
    calls << "isGroupV2";
    // A chat that the test has not entered gives false and so counts as a legacy group.
    return v2.value(chatId);
  }
  P<std::optional<gen::GroupV2Info>> groupV2Info(const QString&) const override {
    calls << "groupV2Info";
    if (infoRefusal) return P<std::optional<gen::GroupV2Info>>::ready(std::unexpected(*infoRefusal));
    if (holdInfo) {
      heldInfo.emplace_back();
      return heldInfo.back();
    }
    return P<std::optional<gen::GroupV2Info>>::ready(info);
  }
  P<QList<gen::GroupPostCounters>> groupV2Counters(const QString&, const QList<QString>&) const override {
    calls << "groupV2Counters";
    return P<QList<gen::GroupPostCounters>>::ready(counters);
  }
  P<QList<gen::ChatMessage>> groupV2Comments(const QString&, const QString&, const std::optional<QString>&,
                                             std::uint32_t limit) const override {
    calls << "groupV2Comments";
    // The limit is only recorded; the answer is not cut to it, so any shortening seen in a test is
    // the client's work.
    commentLimits << limit;
    return P<QList<gen::ChatMessage>>::ready(comments);
  }
  P<QList<gen::ChatMessage>> groupV2TopicMessages(const QString&, const std::optional<QString>& topic,
                                                  const std::optional<QString>&, std::uint32_t limit) const override {
    topicAsked << topic;
    topicLimits << limit;
    // The same single message comes back for any topic, so tests tell the topics apart by
    // topicAsked and not by content.
    return P<QList<gen::ChatMessage>>::ready(QList<gen::ChatMessage>{coreMessage("t1", "u2")});
  }
  P<gen::Unit> groupV2React(const QString&, const std::optional<QString>& emoji) const override {
    reacted << emoji;
    return P<gen::Unit>::ready(gen::Unit{});
  }
  P<gen::Unit> groupV2SetTopics(const QString&, bool on, const QList<gen::GroupTopicV2>& topics) const override {
    topicsSet << qMakePair(on, topics);
    switchCalls << "topics";
    return P<gen::Unit>::ready(gen::Unit{});
  }
  P<gen::Unit> groupV2SetMode(const QString&, bool channel) const override {
    switchCalls << (channel ? "mode:channel" : "mode:chat");
    return P<gen::Unit>::ready(gen::Unit{});
  }
  P<gen::Unit> groupV2SetSwitches(const QString&, bool comments, bool sign, bool views, bool history,
                                  std::uint32_t slow) const override {
    // The digits stand for comments, sign, views and history in that order, then come the slow
    // mode seconds: "switches:1111:300" is all four on with 300.
    switchCalls << QString("switches:%1%2%3%4:%5").arg(comments).arg(sign).arg(views).arg(history).arg(slow);
    return P<gen::Unit>::ready(gen::Unit{});
  }
  gen::CallResult<bool, gen::NoError> groupsV2Available() const override {
    calls << "groupsV2Available";
    return available;
  }
  P<gen::ChatMessage> sendGroupV2(const QString& chatId, const QString& text, const std::optional<QString>& thread,
                                  const std::optional<QString>& topic, const QList<QString>&) const override {
    // Both lists grow on each send, so the same index in sentThread and sentTopic belongs to the
    // same call.
    sentThread << thread;
    sentTopic << topic;
    gen::ChatMessage m = coreMessage("s1", std::nullopt, true);
    m.chatId = chatId;
    m.text = text;
    return P<gen::ChatMessage>::ready(m);
  }
  gen::Pending<gen::Unit, gen::NoError> close() const override {
    return gen::Pending<gen::Unit, gen::NoError>::ready(gen::Unit{});
  }
};

// Posts `e` to the client's event stream the way the core does.
void post(const std::shared_ptr<gen::EventStream<gen::MessengerEvent>>& stream, const gen::MessengerEvent& e) {
  gen::WireWriter w(gen::heapAllocator());
  w.putU8(0);
  gen::put(w, e);
  // The message holds only a raw pointer to these bytes, so they live on the heap apart from the
  // writer. The callback in the message deletes them; deleting them here as well would free them
  // twice.
  auto* bytes = new QByteArray(w.bytes());
  OrlindAppByteMessage m{reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                         static_cast<std::int32_t>(bytes->size()), bytes,
                         [](void* p) { delete static_cast<QByteArray*>(p); }};
  // The stream gives its sink as text, which is turned back into a number to address the post. A
  // failed assertion leaves only this helper: the drain is skipped and the calling test goes on.
  ASSERT_TRUE(gen::runtime::postFromCore(stream->sinkText().toLongLong(), &m));
  drain();
}

// Without a chat id the event is a general change; with one it concerns that chat alone.
gen::MessengerEvent groupChanged(std::optional<QString> chatId) {
  gen::MessengerEvent e;
  e.kind = gen::MessengerEventKind::groupChanged;
  e.chatId = std::move(chatId);
  return e;
}

// A channel with each switch on except signing, so a test can turn signing on as the one
// difference. It holds one stored topic and no general one, which the conversion adds, and its
// owner id is empty to stand for none.
gen::GroupV2Info coreInfo() {
  gen::GroupV2Info g;
  g.chatId = "g:1";
  g.isChannel = true;
  g.amAdmin = true;
  g.members = {"u-me", "u2"};
  g.memberCount = 2;
  g.commentsOn = true;
  g.viewsOn = true;
  g.topicsOn = true;
  g.topics = {gen::GroupTopicV2{QString(32, 'a'), "News", "", false, true}};
  g.inviteOpen = true;
  g.left = false;
  g.ownerUserId = "";
  g.adminIds = {"u-me"};
  g.historyForNew = true;
  g.slowModeS = 300;
  return g;
}

class CoreGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logDir.isValid());
    // Set before the client exists, so that a start-up log kept under LOCALAPPDATA lands in this
    // test's own folder, where log() can read it without lines from other runs.
    qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
    // The client is built while the messenger is still being opened and gets it only from
    // complete() below. It can ask for its event stream only then, hence the drain before the
    // stream is checked.
    client = std::make_unique<CoreGroupsV2>(opening, QString("u-me"), clock);
    opening.complete(std::shared_ptr<gen::Messenger>(messenger));
    drain();
    // The tests post to this stream without checking it again; a failure here keeps the test body
    // from running with a null pointer.
    ASSERT_TRUE(messenger->stream) << "the client listens to a stream of its own";
  }
  void TearDown() override {
    // The client goes while LOCALAPPDATA still points at the test's folder, so nothing it does on
    // its way out sees the restored environment.
    client.reset();
    qunsetenv("LOCALAPPDATA");
  }
  // A log that does not exist yet reads as empty text, so a check for a line simply fails.
  QString log() const {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Counts only what the fake writes to calls. Topic messages, reactions, sends and the switch
  // setters have lists of their own and would give 0 here.
  int count(const QString& call) const { return int(messenger->calls.count(call)); }

  QTemporaryDir logDir;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  MessengerOpening opening;
  std::shared_ptr<GroupsMessenger> messenger = std::make_shared<GroupsMessenger>();
  std::unique_ptr<CoreGroupsV2> client;
};

TEST(GroupsV2Forms, TopicsGoToTheCoreWithOnlyKnownIds) {
  const QString known(32, 'c');
  std::vector<GroupTopic> topics{
      GroupTopic{},                                                   // the general topic: not the core's
      GroupTopic{"1700000000000", "From the dialog", "🔥", true, false, 0, {}},
      GroupTopic{known, "Kept", std::nullopt, false, true, 0, {}},
      GroupTopic{QString(32, 'C'), "Upper case", std::nullopt, false, false, 0, {}},
      GroupTopic{QString(31, 'c') + "g", "Not hex", std::nullopt, false, false, 0, {}},
  };
  // Five topics go in and four come out: the general one is dropped, so core[0] is the one from
  // the dialog. Only an id of 32 lower-case hex digits is passed on. The time-like id, the
  // upper-case one and the one ending in "g" go out empty, but their topics are still sent.
  const auto core = topicsToCore(topics);
  ASSERT_EQ(core.size(), 4);
  EXPECT_EQ(core[0].topicId, "");
  EXPECT_EQ(core[0].iconEmoji, "🔥");
  EXPECT_TRUE(core[0].locked);
  EXPECT_EQ(core[1].topicId, known);
  EXPECT_EQ(core[1].iconEmoji, "") << "no emoji goes as empty text";
  EXPECT_TRUE(core[1].closed);
  EXPECT_EQ(core[2].topicId, "");
  EXPECT_EQ(core[3].topicId, "");
}

TEST(GroupsV2Forms, CoreInfoBecomesTheAppsForm) {
  const GroupV2Info info = groupV2InfoFromCore(coreInfo());
  EXPECT_EQ(info.switches.mode, GroupMode::Channel);
  EXPECT_EQ(info.switches.joinType, GroupJoinType::OpenLink);
  EXPECT_TRUE(info.switches.commentsOn && info.switches.viewsOn && !info.switches.signPosts);
  // What a switch change sends back whole must be what the group holds.
  EXPECT_TRUE(info.switches.historyForNew);
  EXPECT_EQ(info.switches.slowModeS, 300);
  ASSERT_EQ(info.topics.size(), 2u);
  EXPECT_EQ(info.topics[0], GroupTopic{}) << "the general topic comes first when topics are on";
  EXPECT_EQ(info.topics[1].title, "News");
  EXPECT_FALSE(info.topics[1].emoji) << "an empty emoji is none";
  EXPECT_FALSE(info.ownerId) << "an empty owner id is none";
  EXPECT_EQ(info.memberCount, 2);

  // The second group turns the flags round, so each mapping is seen both ways: inviteOpen gives
  // OpenLink when true and Admission when false, and a filled owner id is kept.
  gen::GroupV2Info chat = coreInfo();
  chat.isChannel = false;
  chat.inviteOpen = false;
  chat.topicsOn = false;
  chat.ownerUserId = "u-owner";
  const GroupV2Info c = groupV2InfoFromCore(chat);
  EXPECT_EQ(c.switches.mode, GroupMode::Chat);
  EXPECT_EQ(c.switches.joinType, GroupJoinType::Admission);
  EXPECT_EQ(c.topics.size(), 1u) << "topics off: no general entry";
  EXPECT_EQ(c.ownerId, QString("u-owner"));
}

TEST_F(CoreGroups, SetTopicsSwitchesTopicsByWhetherTheListIsEmpty) {
  std::optional<Done> a, b;
  client->setTopics("g:1", {}, [&](Done r) { a = r; });
  // Whether topics are on is decided from the list as the caller gave it, before the general topic
  // is dropped. This list has one entry, so topics stay on although nothing is left to send.
  client->setTopics("g:1", {GroupTopic{}}, [&](Done r) { b = r; });
  drain();
  // The optional tells whether the callback ran at all, and the value inside tells whether the
  // call succeeded; both are needed, since a callback that never came would otherwise go
  // unnoticed.
  ASSERT_TRUE(a && *a && b && *b);
  ASSERT_EQ(messenger->topicsSet.size(), 2);
  EXPECT_FALSE(messenger->topicsSet[0].first) << "an empty list switches topics off";
  EXPECT_TRUE(messenger->topicsSet[1].first) << "the general topic alone keeps them on";
  EXPECT_TRUE(messenger->topicsSet[1].second.isEmpty());
}

TEST_F(CoreGroups, FeedsAskForAtMost500AndTheGeneralTopicAsNone) {
  std::vector<std::vector<ChatMessage>> general, news, comments;
  // The returned handle keeps the view alive, and resetting it ends the view. All three must stay
  // in scope for the reload count at the end; each vector gets one entry per delivery.
  auto g = client->topicMessages("g:1", "", [&](const auto& l) { general.push_back(l); });
  auto n = client->topicMessages("g:1", QString(32, 'a'), [&](const auto& l) { news.push_back(l); });
  auto c = client->comments("g:1", "p1", [&](const auto& l) { comments.push_back(l); });
  drain();
  ASSERT_EQ(messenger->topicAsked.size(), 2);
  EXPECT_EQ(messenger->topicAsked[0], std::nullopt);
  EXPECT_EQ(messenger->topicAsked[1], QString(32, 'a'));
  EXPECT_EQ(messenger->topicLimits, (QList<std::uint32_t>{500, 500}));
  EXPECT_EQ(messenger->commentLimits, QList<std::uint32_t>{500});
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0][0].senderId, QString("u2"));

  // Posting to the general topic sends no topic; a comment names its post.
  std::optional<Done> sent, commented;
  client->sendToTopic("g:1", "", "hi", [&](Done r) { sent = r; });
  // The first send is finished before the comment goes out. A change that arrives while a view is
  // loading is dropped, so without this step the second reload could be lost.
  drain();
  client->comment("g:1", "p1", "nice", [&](Done r) { commented = r; });
  drain();
  ASSERT_TRUE(sent && *sent && commented && *commented);
  EXPECT_EQ(messenger->sentTopic[0], std::nullopt);
  EXPECT_EQ(messenger->sentThread[1], QString("p1"));
  // One load at the start, one after the topic post and one after the comment make three. The
  // clock has not moved and no event was posted, so the client's own sends count as changes. The
  // comment reloads the general topic too, because a change belongs to the chat and not to one
  // topic.
  EXPECT_EQ(general.size(), 3u) << "each change of the chat reloads its views at once";
}

TEST_F(CoreGroups, CountersNameRecentCommentersNewestFirstAndSkipCommentsWhenThereAreNone) {
  // Another post comes first with different numbers, so the client has to pick the entry by its id
  // and not take the first.
  messenger->counters = {gen::GroupPostCounters{"other", 9, {}, 9},
                         gen::GroupPostCounters{"p1", 0, {gen::Reaction{"👍", 2, false}}, 7}};
  std::vector<PostCounters> seen;
  auto feed = client->counters("g:1", "p1", [&](const PostCounters& c) { seen.push_back(c); });
  drain();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].views, 7);
  EXPECT_EQ(seen[0].reactions, (std::map<QString, int>{{"👍", 2}}));
  EXPECT_TRUE(seen[0].recentCommenterIds.isEmpty());
  EXPECT_EQ(count("groupV2Comments"), 0) << "no comments, no comments call";

  messenger->counters = {gen::GroupPostCounters{"p1", 6, {}, 7}};
  // The list is read from its end: c6 has neither author nor outgoing mark and is skipped, c5
  // gives u2, c4 gives u3 and c3, the own comment, gives u-me. That makes three; c2 would repeat
  // u2, and u5 from c1 no longer fits.
  messenger->comments = {coreMessage("c1", "u5"), coreMessage("c2", "u2"), coreMessage("c3", std::nullopt, true),
                         coreMessage("c4", "u3"), coreMessage("c5", "u2"), coreMessage("c6", std::nullopt)};
  clock->advance(CoreGroupsV2::kRefreshMs);
  drain();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].comments, 6);
  EXPECT_EQ(seen[1].recentCommenterIds, (QStringList{"u2", "u3", "u-me"}))
      << "newest first, each once, the own comment as the own id, an unknown author skipped, at most 3";
  // A single entry shows that only the second load asked for comments. The limit is 20 here,
  // against 500 for the comments view, since at most three names are needed.
  EXPECT_EQ(messenger->commentLimits, QList<std::uint32_t>{20});
}

TEST_F(CoreGroups, ReactTogglesWithTheCoresOwnReactionAsTheStart) {
  // After a restart memory is empty: the core's flag says the reader reacted.
  messenger->counters = {gen::GroupPostCounters{"p1", 0, {gen::Reaction{"❤️", 1, true}}, 1}};
  std::vector<PostCounters> seen;
  auto feed = client->counters("g:1", "p1", [&](const PostCounters& c) { seen.push_back(c); });
  drain();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().mine, QString("❤️"));
  feed.reset();

  std::vector<std::optional<Done>> answers(3);
  client->react("g:1", "p1", "❤️", [&](Done r) { answers[0] = r; });
  drain();
  client->react("g:1", "p1", "👍", [&](Done r) { answers[1] = r; });
  drain();
  // The fake's counters still call the heart the reader's own, as reactions sent to it change
  // nothing there. The thumb can be withdrawn here only because the client remembers what it sent
  // last and prefers that to the core's flag.
  client->react("g:1", "p1", "👍", [&](Done r) { answers[2] = r; });
  drain();
  for (const auto& a : answers) ASSERT_TRUE(a && *a);
  EXPECT_EQ(messenger->reacted,
            (QList<std::optional<QString>>{std::nullopt, QString("👍"), std::nullopt}))
      << "the own reaction withdraws; another is sent; the same again withdraws";
}

TEST_F(CoreGroups, ALiveViewNeverRunsTwoLoadsAndKeepsItsValueOverARefusal) {
  // A watch reads the info only of a chat that the core calls v2; without this entry no load would
  // start and none could be held.
  messenger->v2["g:1"] = true;
  messenger->holdInfo = true;
  std::vector<GroupV2Info> seen;
  auto feed = client->watch("g:1", [&](const GroupV2Info& i) { seen.push_back(i); });
  drain();
  ASSERT_EQ(messenger->heldInfo.size(), 1u);
  // A tick and a notice while the first load runs: dropped.
  clock->advance(CoreGroupsV2::kRefreshMs);
  post(messenger->stream, groupChanged(QString("g:1")));
  EXPECT_EQ(messenger->heldInfo.size(), 1u);
  messenger->heldInfo[0].complete(std::optional(coreInfo()));
  drain();
  ASSERT_EQ(seen.size(), 1u);

  // The next tick loads again; a refusal is logged and nothing new is shown.
  messenger->holdInfo = false;
  messenger->infoRefusal = refusal(gen::MessengerErrorKind::network, "offline");
  clock->advance(CoreGroupsV2::kRefreshMs);
  drain();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(log().contains("groups v2 MessengerErrorKind.network: offline")) << log().toStdString();

  messenger->infoRefusal.reset();
  messenger->info = coreInfo();
  // The clock stands still here, so the reload comes from the notice alone. The refusal before it
  // has not ended the view.
  post(messenger->stream, groupChanged(QString("g:1")));
  EXPECT_EQ(seen.size(), 2u) << "the next notice tries again";
  post(messenger->stream, groupChanged(QString("g:other")));
  EXPECT_EQ(seen.size(), 2u) << "another chat's change is not this view's";

  feed.reset();
  // Counted after the reset, so any call made from here on would belong to the cancelled view.
  const int asked = count("groupV2Info");
  clock->advance(3 * CoreGroupsV2::kRefreshMs);
  post(messenger->stream, groupChanged(QString("g:1")));
  EXPECT_EQ(count("groupV2Info"), asked) << "a cancelled view loads no more";
  // Nothing is left waiting on the clock: the view's timer went with it, and the client keeps none
  // of its own.
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(CoreGroups, WatchOfALegacyGroupStartsOnceTheCoreCallsItV2) {
  // The info is there from the start, so when nothing is shown below, the reason is the v2 check
  // and not a missing record.
  messenger->info = coreInfo();
  std::vector<GroupV2Info> seen;
  auto feed = client->watch("g:1", [&](const GroupV2Info& i) { seen.push_back(i); });
  drain();
  clock->advance(CoreGroupsV2::kRefreshMs);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(count("groupV2Info"), 0) << "no v2 reads before the chat is a v2 group";

  messenger->v2["g:1"] = true;
  gen::MessengerEvent added;
  added.kind = gen::MessengerEventKind::messageAdded;
  added.message = coreMessage("m9", "u2");  // a message of g:1 is a change of g:1
  // The notice makes the waiting watch ask isGroupV2 again, and now that it says yes, the first
  // load follows at once without a tick.
  post(messenger->stream, added);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].chatId, "g:1");

  // A watch that never sees its chat become v2 ends with the client.
  bool ended = false;
  auto waiting = client->watch("g:2", [](const GroupV2Info&) {}, [&] { ended = true; });
  drain();
  client->dispose();
  // There is no drain after dispose(), so the end callback has to run before that call returns.
  EXPECT_TRUE(ended);
}

TEST_F(CoreGroups, GeneralChangesAskAgainWhetherTheServerOffersGroupsV2) {
  std::vector<bool> offered;
  auto feed = client->serverSupport([&](bool on) { offered.push_back(on); });
  drain();
  EXPECT_EQ(offered, std::vector<bool>{false});

  gen::MessengerEvent conn;
  conn.kind = gen::MessengerEventKind::connectionChanged;
  post(messenger->stream, conn);
  EXPECT_EQ(offered, std::vector<bool>{false}) << "the same answer is not repeated";
  // Set before the group's notice on purpose: if that notice did ask again, the new answer would
  // show up as a second entry.
  messenger->available = true;
  post(messenger->stream, groupChanged(QString("g:1")));
  EXPECT_EQ(offered, std::vector<bool>{false}) << "a change of one group is no general change";
  post(messenger->stream, groupChanged(std::nullopt));
  EXPECT_EQ(offered, (std::vector<bool>{false, true}));
}

TEST_F(CoreGroups, SetSwitchesChangesOnlyWhatDiffersFromTheCore) {
  std::optional<Done> none;
  // The client compares the wanted switches with the group's info first. With no info there is
  // nothing to compare, and the call still reports success.
  client->setSwitches("g:1", GroupSwitches{}, [&](Done r) { none = r; });
  drain();
  ASSERT_TRUE(none && *none);
  EXPECT_TRUE(messenger->switchCalls.isEmpty()) << "no group info: nothing is sent";

  messenger->info = coreInfo();  // a channel with topics on
  // Starting from the core's own values leaves signPosts as the one difference, so neither a mode
  // call nor a topics call may follow.
  GroupSwitches same = groupV2InfoFromCore(coreInfo()).switches;
  same.signPosts = true;
  std::optional<Done> a;
  client->setSwitches("g:1", same, [&](Done r) { a = r; });
  drain();
  ASSERT_TRUE(a && *a);
  // The held history and slow mode go back as they were.
  EXPECT_EQ(messenger->switchCalls, QStringList{"switches:1111:300"});

  messenger->switchCalls.clear();
  // The fake never applied the earlier change, so signing still differs from its info. That is why
  // the switches call is due again next to the mode and topics calls.
  GroupSwitches other = same;
  other.mode = GroupMode::Chat;
  other.topicsOn = false;
  std::optional<Done> b;
  client->setSwitches("g:1", other, [&](Done r) { b = r; });
  drain();
  ASSERT_TRUE(b && *b);
  EXPECT_EQ(messenger->switchCalls, (QStringList{"mode:chat", "switches:1111:300", "topics"}));
  ASSERT_EQ(messenger->topicsSet.size(), 1);
  EXPECT_FALSE(messenger->topicsSet[0].first);
  // Switching topics off still sends the stored list, so the call does not empty it.
  EXPECT_EQ(messenger->topicsSet[0].second, coreInfo().topics) << "the core's own topics go back";

  // Who may join and the palette have no call in the core: refused, nothing sent.
  for (auto change : {+[](GroupSwitches& w) { w.joinType = w.joinType == GroupJoinType::OpenLink
                                                             ? GroupJoinType::Admission
                                                             : GroupJoinType::OpenLink; },
                      +[](GroupSwitches& w) { w.reactionPalette = {"x"}; }}) {
    messenger->switchCalls.clear();
    GroupSwitches refused = groupV2InfoFromCore(coreInfo()).switches;
    // A change that could be sent is mixed in with the refused one. Nothing may go out then, or
    // the group would be left with half of what was asked.
    refused.signPosts = !refused.signPosts;
    change(refused);
    std::optional<Done> r;
    client->setSwitches("g:1", refused, [&](Done d) { r = d; });
    drain();
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(messenger->switchCalls.isEmpty());
  }
}

TEST_F(CoreGroups, ChannelSubscribersSeeNoMembers) {
  struct Case {
    bool channel, admin;
    QStringList expected;
  };
  // The fake's info lists both members in all three cases, so the empty list for a subscriber is
  // the client's doing. Being an admin or the group being a chat is enough to see them.
  for (const Case& c : {Case{true, false, {}}, Case{true, true, {"u-me", "u2"}}, Case{false, false, {"u-me", "u2"}}}) {
    messenger->info = coreInfo();
    messenger->info->isChannel = c.channel;
    messenger->info->amAdmin = c.admin;
    std::optional<MessagingResult<QStringList>> got;
    client->members("g:1", [&](auto r) { got = r; });
    drain();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, c.expected) << c.channel << c.admin;
  }
  messenger->info.reset();
  std::optional<MessagingResult<QStringList>> got;
  client->members("g:1", [&](auto r) { got = r; });
  drain();
  ASSERT_TRUE(got && *got);
  // A group without info gives an empty list as a success, not an error.
  EXPECT_TRUE((*got)->isEmpty());
}

TEST_F(CoreGroups, OneShotRefusalsReachTheCallerAndNothingRunsAfterDispose) {
  messenger->infoRefusal = refusal(gen::MessengerErrorKind::notFound, "no such group");
  std::optional<MessagingResult<QStringList>> got;
  client->members("g:1", [&](auto r) { got = r; });
  drain();
  ASSERT_TRUE(got && !*got);
  // The caller gets the bare kind before the text, while the live view's log line above writes it
  // as "MessengerErrorKind.network".
  EXPECT_EQ(got->error().message, "notFound: no such group");

  client->dispose();
  std::optional<Done> after;
  client->comment("g:1", "p1", "late", [&](Done r) { after = r; });
  drain();
  // A call after dispose() is still answered, so no caller is left waiting; it gets Closed, and
  // the messenger never sees the comment.
  ASSERT_TRUE(after && !*after);
  EXPECT_EQ(after->error().kind, MessagingError::Kind::Closed);
  EXPECT_TRUE(messenger->sentThread.isEmpty());
}

TEST_F(CoreGroups, OddCoreAnswersAreHeldInRangeAndABrokenEventStreamIsLogged) {
  // The core counts in unsigned 32 bits and the app in signed ones. 4294967295 is held at
  // 2147483647; a plain conversion would turn it into -1.
  messenger->counters = {gen::GroupPostCounters{"p1", 0, {gen::Reaction{"👍", 0xFFFFFFFFu, false}}, 0xFFFFFFFFu}};
  std::vector<PostCounters> seen;
  auto feed = client->counters("g:1", "p1", [&](const PostCounters& c) { seen.push_back(c); });
  drain();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].views, INT32_MAX);
  EXPECT_EQ(seen[0].reactions.at("👍"), INT32_MAX);

  // A change of a chat that is no group is nobody's notice here.
  gen::MessengerEvent peer;
  peer.kind = gen::MessengerEventKind::chatChanged;
  peer.chatId = QString("u2");
  post(messenger->stream, peer);
  EXPECT_EQ(seen.size(), 1u);

  // Bytes that are no event end the stream; the client says so in the start-up log.
  auto* junk = new QByteArray("\x00\xff\xff", 3);
  OrlindAppByteMessage m{reinterpret_cast<const std::uint8_t*>(junk->constData()),
                         static_cast<std::int32_t>(junk->size()), junk,
                         [](void* p) { delete static_cast<QByteArray*>(p); }};
  // Posting succeeds even for junk: the bytes are only read when the stream delivers them, so the
  // failure shows after the drain.
  ASSERT_TRUE(gen::runtime::postFromCore(messenger->stream->sinkText().toLongLong(), &m));
  drain();
  EXPECT_TRUE(messenger->stream->ended());
  EXPECT_TRUE(log().contains("groups v2 events: ")) << log().toStdString();
  // Ticks come from the clock and not from the event stream, so one step brings the second
  // delivery although the stream has ended.
  clock->advance(CoreGroupsV2::kRefreshMs);
  drain();
  EXPECT_EQ(seen.size(), 2u) << "the views still refresh on their tick";
}

}  // namespace
}  // namespace orlind::app
