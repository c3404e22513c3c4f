// Meeting reminders: which are wanted, their ids and stored form (damaged entries
// included), the planner's sync and restore, the in-app timers on a fake clock, and the
// wiring over the demo repository across a restart.

#include "features/meetings/meeting_reminders.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include "chats/chat_test_support.h"
#include "shell/shared_preferences.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"
#include "meetings/signed_in_meetings.h"

namespace orlind::app {
namespace {

using testing::drain;
using K = MeetingReminderKind;

// Follows a reminder through its whole life: a meeting message becomes a list of reminders, the
// list is stored as text, the planner compares what is wanted with what is stored and tells a
// scheduler what to arm or cancel, and the in-app scheduler shows each one when its time comes.
// The planner tests put a recording scheduler and a settable time around the real planner, while
// the last group joins real planner, scheduler and wiring over the demo repository. Expected times
// are counted from this one moment, 12:00 UTC, so moving it shifts them together. In the wiring
// tests a change has to be drained before its effect on the scheduler can be read.
const QDateTime kNow(QDate(2027, 1, 10), QTime(12, 0), Qt::UTC);

std::shared_ptr<const L10n> english() {
  return lookupL10nOrEnglish(L10nLocale("en"));
}

// The fixed id "m1" lets the tests compute the expected reminder ids themselves, and a start given
// in UTC with offset 0 keeps the machine's own zone out of the results.
ChatMessage meetingMessage(const QDateTime& start, std::vector<MeetingReply> replies = {},
                           bool cancelled = false) {
  ChatMessage m;
  m.id = "m1";
  m.chatId = "g:abc";
  m.meeting =
      MeetingCard(start, 30, 0, "UTC", "Budget", {}, cancelled, false, false, std::move(replies));
  return m;
}

// Reduces a list to its kinds but keeps the order, so a comparison also checks that reminders come
// earliest first.
std::vector<K> kindsOf(const std::vector<MeetingReminder>& list) {
  std::vector<K> out;
  for (const MeetingReminder& r : list) out.push_back(r.kind);
  return out;
}

TEST(MeetingRemindersWanted, OnlyTheKindsStillStrictlyAheadAndNoneForAnAnswerOfCant) {
  const auto en = english();
  struct Row {
    const char* what;
    ChatMessage m;
    std::optional<QString> me;
    std::vector<K> kinds;
  } rows[] = {
      {"two days ahead",
       meetingMessage(kNow.addDays(2)),
       "u1",
       {K::day, K::hours3, K::hour, K::soon, K::min5, K::start}},
      {"two hours ahead",
       meetingMessage(kNow.addSecs(7200)),
       "u1",
       {K::hour, K::soon, K::min5, K::start}},
      {"ten minutes ahead", meetingMessage(kNow.addSecs(600)), "u1", {K::min5, K::start}},
      {"the hour reminder falls on now",
       meetingMessage(kNow.addSecs(3600)),
       "u1",
       {K::soon, K::min5, K::start}},
      {"started", meetingMessage(kNow), "u1", {}},
      {"cancelled", meetingMessage(kNow.addDays(2), {}, true), "u1", {}},
      {"answered Can't", meetingMessage(kNow.addDays(2), {{"u1", false}}), "u1", {}},
      {"answered I'll come",
       meetingMessage(kNow.addSecs(600), {{"u1", true}, {"u1", false}}),
       "u1",
       {K::min5, K::start}},
      {"another answered Can't",
       meetingMessage(kNow.addSecs(600), {{"u2", false}}),
       "u1",
       {K::min5, K::start}},
      {"own id unknown",
       meetingMessage(kNow.addSecs(600), {{"u1", false}}),
       std::nullopt,
       {K::min5, K::start}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(kindsOf(remindersFor(r.m, *en, r.me, kNow, true, "Team")), r.kinds) << r.what;
  }
  ChatMessage deleted = meetingMessage(kNow.addDays(2));
  deleted.deleted = true;
  EXPECT_TRUE(remindersFor(deleted, *en, "u1", kNow, true, "Team").empty());
  // Starts from the deleted copy, so the flag has to be taken back first; then the absent card is
  // the one reason left for an empty list.
  ChatMessage text = deleted;
  text.deleted = false;
  text.meeting.reset();
  EXPECT_TRUE(remindersFor(text, *en, "u1", kNow, true, "Team").empty());

  // Two hours ahead leaves four reminders. The first is the hour one at 14:00 minus 60 minutes,
  // which is kNow plus 3600 seconds, and the last is the start itself.
  const auto list = remindersFor(meetingMessage(kNow.addSecs(7200)), *en, "u1", kNow, true, "Team");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, meetingReminderId("m1", K::hour));
  EXPECT_EQ(list[0].messageId, "m1");
  EXPECT_EQ(list[0].chatId, "g:abc");
  EXPECT_EQ(list[0].at, kNow.addSecs(3600));
  EXPECT_EQ(list[0].title, "Team");
  EXPECT_EQ(list[0].body, "In an hour: Budget");
  EXPECT_EQ(list[3].body, "Starting now: Budget");
  // Without the preview the topic stays out of every text.
  for (const MeetingReminder& r :
       remindersFor(meetingMessage(kNow.addDays(2)), *en, "u1", kNow, false, "Orlind")) {
    // Both halves are needed: the text still has to say that a meeting is coming, and it must do
    // so without the topic.
    EXPECT_TRUE(r.body.endsWith("Meeting") && !r.body.contains("Budget")) << r.body.toStdString();
  }
}

TEST(MeetingRemindersIds, AreFnvOfTheMessageAndKindWithinThirtyOneBits) {
  // The exact numbers are pinned because the ids are written into the stored plan and used again
  // to cancel. A changed hash would compute other ids than those already stored. The emoji id also
  // fixes how text outside ASCII enters the hash.
  EXPECT_EQ(meetingReminderId("m1", K::day), 1913087138);
  EXPECT_EQ(meetingReminderId("m1", K::start), 1676860740);
  EXPECT_EQ(meetingReminderId(QString::fromUtf8("msg-😀"), K::hours3), 585402513);
  // Collects the six kinds of one message in a set; a clash between two of them would leave fewer
  // than six, and one reminder would then replace the other in the scheduler.
  QSet<int> ids;
  for (K k : kMeetingReminderKinds) {
    const int id = meetingReminderId("some-message", k);
    EXPECT_GE(id, 2);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 6);
}

TEST(MeetingRemindersStore, RoundTripsInKeyOrderAndADamagedEntryCostsOnlyItself) {
  const auto en = english();
  // The title carries quotes and a line break so that the round trip also proves the escaping, and
  // "m2" has an empty list to show that such a message leaves no key behind.
  const MeetingReminderPlan plan{
      {"m1", remindersFor(meetingMessage(kNow.addDays(2)), *en, "u1", kNow, true, "Team \"A\"\n")},
      {"m2", {}},
  };
  const QString text = encodeMeetingReminderPlan(plan);
  EXPECT_FALSE(text.contains("\"m2\"")) << "only non-empty lists are written";
  EXPECT_TRUE(text.startsWith(R"({"m1":[{"id":)")) << text.toStdString();
  // Takes the first position of each key and expects them to rise. A missing key gives -1, which
  // breaks the order after any key that was found; a missing "id" is already caught by the check
  // of the prefix.
  const qsizetype order[] = {text.indexOf("\"id\""),     text.indexOf("\"messageId\""),
                             text.indexOf("\"chatId\""), text.indexOf("\"kind\""),
                             text.indexOf("\"at\""),     text.indexOf("\"title\""),
                             text.indexOf("\"body\"")};
  EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)));
  // Begins at -1 so that the 0 expected below must have been written by the decoder.
  int skipped = -1;
  const MeetingReminderPlan back = decodeMeetingReminderPlan(text, &skipped);
  EXPECT_EQ(skipped, 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("m1"), plan.at("m1"));

  const QString good =
      R"({"id":5,"messageId":"m3","chatId":"c","kind":"hour","at":1800000000000,"title":"t","body":"b"})";
  // Each entry breaks one thing: a missing id, an id of the wrong type or with a fraction, an
  // unknown kind, a time that is text or far out of range, a null message id, a body that is a
  // list, and a value that is no object at all.
  const char* bad[] = {
      R"({"messageId":"m3","chatId":"c","kind":"hour","at":1,"title":"t","body":"b"})",
      R"({"id":"5","messageId":"m3","chatId":"c","kind":"hour","at":1,"title":"t","body":"b"})",
      R"({"id":5.5,"messageId":"m3","chatId":"c","kind":"hour","at":1,"title":"t","body":"b"})",
      R"({"id":5,"messageId":"m3","chatId":"c","kind":"week","at":1,"title":"t","body":"b"})",
      R"({"id":5,"messageId":"m3","chatId":"c","kind":"hour","at":"1","title":"t","body":"b"})",
      R"({"id":5,"messageId":"m3","chatId":"c","kind":"hour","at":1e300,"title":"t","body":"b"})",
      R"({"id":5,"messageId":null,"chatId":"c","kind":"hour","at":1,"title":"t","body":"b"})",
      R"({"id":5,"messageId":"m3","chatId":"c","kind":"hour","at":1,"title":"t","body":["b"]})",
      R"("not an object")",
  };
  for (const char* b : bad) {
    // The good entry stands beside the bad one under "m3" and alone under "m4". So one skipped
    // entry must leave one reminder in "m3" and both keys in the plan; a decoder that gave up on
    // the list or on the whole text would fail here.
    const QString mixed =
        QStringLiteral(R"({"m3":[%1,%2],"m4":[%1]})").arg(good, QString::fromUtf8(b));
    const MeetingReminderPlan p = decodeMeetingReminderPlan(mixed, &skipped);
    EXPECT_EQ(skipped, 1) << b;
    ASSERT_EQ(p.size(), 2u) << b;
    EXPECT_EQ(p.at("m3").size(), 1u) << b;
    EXPECT_EQ(p.at("m3")[0].kind, K::hour);
    EXPECT_EQ(p.at("m3")[0].at, QDateTime::fromMSecsSinceEpoch(1800000000000, Qt::UTC));
  }
  // Damage at the level of the whole text or of a message's value gives an empty plan. In the last
  // case the list itself can be read but holds no usable entry, so "m1" must not come back with an
  // empty list.
  for (const char* whole : {"", "not json", "[]", "{\"m1\": 3}", "{\"m1\": [1, \"x\"]}"}) {
    EXPECT_TRUE(decodeMeetingReminderPlan(QString::fromUtf8(whole)).empty()) << whole;
  }
  // Nothing stored yet is treated like an empty plan, so a first run needs no special case.
  EXPECT_TRUE(decodeMeetingReminderPlan(std::nullopt).empty());
}

// A scheduler that notes what it was asked.
class Recording : public MeetingReminderScheduler {
 public:
  std::vector<MeetingReminder> scheduled;
  std::vector<int> cancelled;
  void schedule(const MeetingReminder& r) override { scheduled.push_back(r); }
  void cancel(int id) override { cancelled.push_back(id); }
  // Called between steps, so that the next expectation counts just the calls made since.
  void clear() {
    scheduled.clear();
    cancelled.clear();
  }
};

// The order of the members matters, since they are built from top to bottom: the preferences need
// the directory, and the planner needs the scheduler and the preferences. The planner gets the
// time through a function that reads the member now, so a test moves time by assigning to it.
struct Planner : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  QDateTime now = kNow;
  Recording scheduler;
  MeetingReminderPlanner planner{scheduler, prefs, [this] { return now; }};
  std::shared_ptr<const L10n> en = english();

  // The reset is a static call on shared state; without it the next test, which has its own
  // directory, could meet the preferences of this one.
  void TearDown() override { SharedPreferences::resetForTests(); }
  // Computes the list against the current value of now, so the same message gives fewer reminders
  // once time has moved on.
  std::vector<MeetingReminder> wanted(const ChatMessage& m) {
    return remindersFor(m, *en, QStringLiteral("u1"), now, true, "Team");
  }
  // Reads the plan back from the planner and asks count() first, because at() throws for a message
  // that has no entry.
  std::vector<K> storedKinds(const QString& id) {
    const MeetingReminderPlan p = planner.plan();
    return p.count(id) ? kindsOf(p.at(id)) : std::vector<K>{};
  }
};

// The meeting is at 14:00, so its reminders stand at 13:00, 13:45, 13:55 and 14:00. The steps
// build on each other: each sync is compared with what the one before it stored.
TEST_F(Planner, AnswersAndMovesKeepTheIdsAndWithdrawEvenPastOnes) {
  const ChatMessage m = meetingMessage(kNow.addSecs(2 * 3600));
  planner.sync("m1", wanted(m), false);
  EXPECT_EQ(kindsOf(scheduler.scheduled), (std::vector<K>{K::hour, K::soon, K::min5, K::start}));
  scheduler.clear();
  // A sync with an unchanged list must make no calls at all, since syncs may come again for
  // messages whose times are the same.
  planner.sync("m1", wanted(m), false);
  EXPECT_TRUE(scheduler.scheduled.empty() && scheduler.cancelled.empty())
      << "equal reminders stay armed";

  // An hour and a half later the hour reminder is past; then the person says "Can't".
  now = kNow.addSecs(90 * 60);
  // At 13:30 the wanted list holds three kinds, but the hour reminder of 13:00 stays in the stored
  // plan. It may still be on show, and its id has to be known if it is to be withdrawn later.
  planner.sync("m1", wanted(m), false);
  EXPECT_EQ(storedKinds("m1"), (std::vector<K>{K::hour, K::soon, K::min5, K::start}))
      << "a past one stays stored";
  scheduler.clear();
  const ChatMessage declined = meetingMessage(m.meeting->startsAt(), {{"u1", false}});
  // Nothing is wanted any more and the last argument is true, which here brings four cancels: the
  // three still ahead and the hour reminder that has already gone off.
  planner.sync("m1", wanted(declined), true);
  EXPECT_EQ(scheduler.cancelled.size(), 4u) << "the past one is withdrawn too";
  EXPECT_FALSE(planner.plan().count("m1"));
  // "I'll come" again plans the future ones under the same ids.
  scheduler.clear();
  planner.sync("m1", wanted(meetingMessage(m.meeting->startsAt(), {{"u1", true}})), false);
  ASSERT_EQ(kindsOf(scheduler.scheduled), (std::vector<K>{K::soon, K::min5, K::start}));
  EXPECT_EQ(scheduler.scheduled[0].id, meetingReminderId("m1", K::soon));

  // Moved a day later: every kind ahead is armed again under its id; the old ones went
  // with the new times, nothing is cancelled.
  scheduler.clear();
  // The new start is 14:00 on the next day. Its day reminder falls at 14:00 today, still half an
  // hour ahead of 13:30, so all six kinds are armed.
  const ChatMessage moved = meetingMessage(m.meeting->startsAt().addDays(1));
  planner.sync("m1", wanted(moved), false);
  EXPECT_EQ(kindsOf(scheduler.scheduled),
            (std::vector<K>{K::day, K::hours3, K::hour, K::soon, K::min5, K::start}));
  EXPECT_TRUE(scheduler.cancelled.empty());

  // Moved to in 10 minutes: the reminders no longer wanted and still ahead are cancelled.
  scheduler.clear();
  // The start is now 13:40, which leaves the reminders at 13:35 and 13:40. Of the six stored ones,
  // the day, three-hour, hour and 15-minute reminders are no longer wanted, and that makes four
  // cancels.
  planner.sync("m1", wanted(meetingMessage(now.addSecs(600))), false);
  EXPECT_EQ(scheduler.cancelled.size(), 4u);
  EXPECT_EQ(storedKinds("m1"), (std::vector<K>{K::min5, K::start}));
}

TEST_F(Planner, RestoreArmsWhatIsAheadDropsWhatWasMissedAndForgetCancels) {
  planner.sync("m1", wanted(meetingMessage(kNow.addSecs(2 * 3600))), false);
  planner.sync("m2", wanted(meetingMessage(kNow.addSecs(600))), false);
  scheduler.clear();
  // The app was closed for 20 minutes.
  now = kNow.addSecs(20 * 60);
  // A second planner on the same preferences plays the next run of the app: it knows of the
  // reminders just what was stored. At 12:20 the four of "m1" are ahead, while those of "m2", at
  // 12:05 and 12:10, have passed.
  MeetingReminderPlanner again(scheduler, prefs, [this] { return now; });
  again.restore();
  EXPECT_EQ(kindsOf(scheduler.scheduled), (std::vector<K>{K::hour, K::soon, K::min5, K::start}));
  EXPECT_FALSE(again.plan().count("m2")) << "missed reminders are never shown late";
  scheduler.clear();
  again.forget("m1");
  EXPECT_EQ(scheduler.cancelled.size(), 4u);
  EXPECT_TRUE(again.plan().empty());
  scheduler.clear();
  // Forgetting a message that has no entry is allowed and cancels nothing.
  again.forget("m1");
  EXPECT_TRUE(scheduler.cancelled.empty());
}

TEST_F(Planner, ADamagedStoredReminderDoesNotCostTheOthers) {
  planner.sync("m1", wanted(meetingMessage(kNow.addSecs(2 * 3600))), false);
  QString text = *prefs->getString(meetingRemindersPreferenceKey());
  // Damages the stored text in two ways: one reminder gets a kind that does not exist, and a new
  // key gets a text where a list belongs. The insert goes just before the closing brace, so the
  // whole remains valid JSON and the damage stays within its entries.
  text.replace(R"("kind":"soon")", R"("kind":"fortnight")");
  text.insert(text.size() - 1, R"(,"m9":"garbage")");
  prefs->setString(meetingRemindersPreferenceKey(), text);
  scheduler.clear();
  planner.restore();
  EXPECT_EQ(kindsOf(scheduler.scheduled), (std::vector<K>{K::hour, K::min5, K::start}));
  EXPECT_EQ(storedKinds("m1"), (std::vector<K>{K::hour, K::min5, K::start}));
}

TEST(InAppReminders, FireOnTheClockOnceAndATapNamesTheChat) {
  auto clock = std::make_shared<ManualSimulationClock>(kNow);
  std::vector<QString> shown;
  // The show function taps at once, so each reminder shown also has to send its chat id through
  // the tapped signal.
  InAppMeetingReminderScheduler scheduler(
      [&](const MeetingReminder& r, std::function<void()> tap) {
        shown.push_back(r.body);
        tap();
      },
      clock);
  QStringList taps;
  QObject::connect(&scheduler, &MeetingReminderScheduler::tapped,
                   [&](const QString& c) { taps << c; });
  auto reminder = [](int id, QDateTime at, QString body) {
    return MeetingReminder{id, "m1", "g:abc", K::soon, at, "Team", body};
  };
  scheduler.schedule(reminder(10, kNow.addSecs(60), "first"));
  scheduler.schedule(reminder(10, kNow.addSecs(120), "moved"));  // the same id replaces
  scheduler.schedule(reminder(11, kNow.addSecs(-1), "past"));    // never shown
  scheduler.schedule(reminder(12, kNow.addSecs(90), "cancelled"));
  // Forty days are 3,456,000,000 ms, more than the 2,147,483,647 that a 32-bit signed int can
  // hold, so the wait has to be made in parts.
  scheduler.schedule(reminder(13, kNow.addDays(40), "far"));  // beyond one timer's reach
  scheduler.cancel(12);
  // Two are left: "moved", which took the place of "first" under id 10, and "far". The past one
  // was not armed and number 12 was cancelled.
  EXPECT_EQ(scheduler.armed(), 2u);
  // Stops one millisecond short of 120 seconds. This passes the old time of id 10 at 60 seconds
  // and the cancelled one at 90, so either would have shown by now.
  clock->advance(119'999);
  EXPECT_TRUE(shown.empty());
  clock->advance(1);
  EXPECT_EQ(shown, (std::vector<QString>{"moved"}));
  EXPECT_EQ(taps, QStringList{"g:abc"});
  // Goes forward a day at a time, as 86,400,000 ms fits an int and forty days at once would not.
  for (int day = 0; day < 40; ++day) clock->advance(24 * 3600 * 1000);
  EXPECT_EQ(shown, (std::vector<QString>{"moved", "far"}));
  EXPECT_EQ(scheduler.armed(), 0u);
  scheduler.schedule(reminder(14, clock->now().addSecs(5), "disposed"));
  // After dispose a reminder that is still pending must not fire: the clock passes its 5 seconds
  // and the count stays at two.
  scheduler.dispose();
  clock->advance(10'000);
  EXPECT_EQ(shown.size(), 2u);
}

// The wiring is given a reference to the scheduler, so the scheduler is declared first and the
// wiring is taken down first, here as well as in start() and TearDown().
struct Wiring : test::SignedInMeetings<> {  // user "u1"
  Wiring() : SignedInMeetings(kNow) {}
  std::vector<std::pair<QString, QString>> notified;  // title, body
  std::unique_ptr<InAppMeetingReminderScheduler> scheduler;
  bool preview = true;
  QStringList routes;
  std::unique_ptr<MeetingRemindersWiring> wiring;

  void SetUp() override {
    GroupInfo g;
    g.chatId = "g:abc";
    // The blanks around the name are there on purpose: a notification's title is expected without
    // them.
    g.name = "  Planning  ";
    g.memberCount = 2;
    repo->seedGroup(g);
    start();
  }
  void TearDown() override {
    wiring.reset();
    scheduler.reset();
  }
  // Starts the app's part anew: fresh timers, the stored plan restored.
  void start() {
    // The old wiring goes before the scheduler it refers to is replaced. The repository, the
    // preferences and the clock stay, which is what makes a second call behave like a restart.
    wiring.reset();
    scheduler = std::make_unique<InAppMeetingReminderScheduler>(
        [this](const MeetingReminder& r, std::function<void()> tap) {
          notified.emplace_back(r.title, r.body);
          tap();
        },
        clock);
    chats.refresh();
    drain();
    // The preview setting is passed as a function, so a test can change it after the wiring is
    // built and it holds for the next reminder text.
    wiring = std::make_unique<MeetingRemindersWiring>(MeetingRemindersWiring::Parts{
        account, ports.session(), *scheduler, chats, prefs, meetingClock,
        [this] { return preview; },
        [] { return english(); }, [this](const QString& r) { routes << r; }});
    drain();
  }
  // The reply arrives through a callback, so the result is read after draining. A failed send
  // gives an empty message, which is why the tests check its meeting before they rely on it.
  ChatMessage send(const QDateTime& start) {
    std::optional<MessagingResult<ChatMessage>> got;
    repo->sendMeeting("g:abc", MeetingCard(start, 30, 0, "UTC", "Budget"), "fallback",
                      [&](MessagingResult<ChatMessage> r) { got = r; });
    drain();
    chats.refresh();
    drain();
    return got && *got ? **got : ChatMessage{};
  }
  void step(qint64 ms) {
    clock->advance(int(ms));
    drain();
  }
};

TEST_F(Wiring, ACardsRemindersFireOnTheClockAndATapOpensItsChat) {
  // A start at 12:20 gives reminders at 12:05, 12:15 and 12:20: one is due after the first five
  // minutes, three after the next fifteen.
  const ChatMessage m = send(kNow.addSecs(20 * 60));
  ASSERT_TRUE(m.meeting);
  // Its first sync ran before the chat list knew the group; a later update takes its name.
  repo->receiveReaction(m.id, "u2", QStringLiteral("\u2705"));
  drain();
  step(5 * 60 * 1000);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0], std::make_pair(QString("Planning"), QString("In 15 minutes: Budget")));
  // The chat id is percent-encoded in the route, so the colon in "g:abc" becomes %3A.
  EXPECT_EQ(routes, QStringList{"/chats/g%3Aabc"});
  step(15 * 60 * 1000);
  ASSERT_EQ(notified.size(), 3u);
  EXPECT_EQ(notified[2].second, "Starting now: Budget");
}

TEST_F(Wiring, CantWithdrawsDeletionForgetsAndARestartArmsWhatIsStillAhead) {
  const ChatMessage a = send(kNow.addSecs(2 * 3600));
  const ChatMessage b = send(kNow.addSecs(4 * 3600));
  ASSERT_TRUE(a.meeting && b.meeting);
  // The first meeting, two hours ahead, has four reminders left; the second, four hours ahead,
  // also has the three-hour one at 13:00.
  EXPECT_EQ(scheduler->armed(), 9u);  // 4 + 5

  repo->receiveReaction(a.id, "u1", QStringLiteral("\u274C"));  // the person, from another device
  drain();
  EXPECT_EQ(scheduler->armed(), 5u);
  repo->receiveReaction(a.id, "u1", QStringLiteral("\u2705"));
  drain();
  EXPECT_EQ(scheduler->armed(), 9u);

  // Closed for 90 minutes: the hour reminder of the first is missed and never shown.
  wiring.reset();
  scheduler.reset();
  // Sets the time while no scheduler exists, so no timer runs for the hours between, just as when
  // the app is closed. At 13:30 the first meeting has lost its hour reminder and the second its
  // three-hour one, which leaves 3 and 4.
  clock->setNow(kNow.addSecs(90 * 60));
  start();
  EXPECT_EQ(scheduler->armed(), 3u + 4u);
  EXPECT_TRUE(notified.empty());

  repo->deleteMessage(b.id, true, {});
  drain();
  EXPECT_EQ(scheduler->armed(), 3u);
  // This planner is made just to read the stored plan from the same preferences; it syncs nothing
  // and so arms nothing.
  const auto plan =
      MeetingReminderPlanner(*scheduler, prefs, [this] { return clock->now(); }).plan();
  EXPECT_FALSE(plan.count(b.id));

  // Signed out, the account's reminders stop and nothing is planned; its plan stays for
  // its return.
  account.signOut();
  drain();
  EXPECT_EQ(scheduler->armed(), 0u);
  // Three days ahead would give six reminders to a signed-in account, so the 0 below shows that
  // the message was not planned.
  send(kNow.addDays(3));
  EXPECT_EQ(scheduler->armed(), 0u);
  EXPECT_EQ(
      MeetingReminderPlanner(*scheduler, prefs, [this] { return clock->now(); }).plan().size(), 1u);
}

TEST_F(Wiring, WithoutThePreviewNoTextShowsTheTopicOrTheChat) {
  // Set before the send, so the reminders are made without the preview from the start. Ten minutes
  // ahead leaves two of them, the 5-minute one and the start.
  preview = false;
  send(kNow.addSecs(10 * 60));
  step(10 * 60 * 1000);
  ASSERT_EQ(notified.size(), 2u);
  for (const auto& [title, body] : notified) {
    EXPECT_EQ(title, "Orlind");
    EXPECT_TRUE(body.endsWith("Meeting") && !body.contains("Budget")) << body.toStdString();
  }
}

}  // namespace
}  // namespace orlind::app
