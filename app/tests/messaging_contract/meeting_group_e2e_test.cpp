// A meeting card in a new group end to end: three app instances (this program and two
// children, app_instance.h) on the real core and the test service. The organiser makes a
// group of the other two and posts a card into it; one answers with the tick and one with
// the cross, and the organiser's card shows both answers, as the event brings them and as
// the chat reads back. On each app's meeting clock (stepped by the test) the reminder comes
// to the one who is coming and not to the one who is not; at the meeting's time one member
// starts the group call with the card's join and the other two join it from their cards,
// each seeing all three in the call. Then the organiser changes the time, then cancels, and
// both reach the others (the cancel withdraws the reminders).

#include <gtest/gtest.h>

#include <QSet>
#include <QUrl>
#include <algorithm>

#include "app_instance.h"
#include "calls/call_platform.h"
#include "calls/call_services.h"
#include "calls/group/group_call_services.h"
#include "data/groups/group_providers.h"
#include "data/messaging/messaging_providers.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/meeting_text.h"
#include "group_calls/counting_devices.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::ChatApp;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kTurn(300);
constexpr char kYesVariable[] = "ORLIND_E2E_MEETING_GROUP_YES";
constexpr char kNoVariable[] = "ORLIND_E2E_MEETING_GROUP_NO";
const QString kOrganiser = QStringLiteral("+15550007701");
const QString kComing = QStringLiteral("+15550007702");
const QString kNotComing = QStringLiteral("+15550007703");

const MeetingCard& plannedCard() {
  static const MeetingCard card(QDateTime(QDate(2031, 6, 3), QTime(14, 0), Qt::UTC), 60, 120,
                                "CEST", "Roadmap", "Three items", false, true, false);
  return card;
}

// The same meeting an hour later.
const MeetingCard& movedCard() {
  static const MeetingCard card(QDateTime(QDate(2031, 6, 3), QTime(15, 0), Qt::UTC), 60, 120,
                                "CEST", "Roadmap", "Three items", false, true, false);
  return card;
}

// Where every app's meeting clock starts: 20 minutes before the planned start.
const QDateTime& clockStart() {
  static const QDateTime at = plannedCard().startsAt().addSecs(-20 * 60);
  return at;
}

QString route(const QString& chatId) {
  return "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId));
}

// An app instance whose meeting clock and reminder timers run on a clock the test steps,
// with the reminders it would show recorded, and whose calls run on GStreamer with test
// media.
class MeetingApp : public ChatApp {
 public:
  explicit MeetingApp(const QString& serverUrl) : ChatApp(serverUrl) {
    rtc = std::make_unique<calls::rtc::gst::GstRtcPlatform>(
        devices, calls::rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    rtcPlatform = rtc.get();
    prepareScope = [this](ProviderScope& s) {
      s.read(meetingClockProvider).setNow([c = clock] { return c->now(); });
      s.overrideWith<MeetingReminderSchedulerHolder>(
          meetingReminderSchedulerProvider, [this](ProviderScope&) {
            auto in = std::make_unique<InAppMeetingReminderScheduler>(
                [this](const MeetingReminder& r, std::function<void()>) { shown.push_back(r); },
                clock);
            reminders = in.get();
            return std::make_unique<MeetingReminderSchedulerHolder>(std::move(in));
          });
    };
  }
  ~MeetingApp() {
    close();
  }
  calls::GroupCallController& call() {
    return scope().read(calls::groupCallServicesProvider).controller();
  }
  // Whether `armed` reminders are armed, once they are.
  bool arms(size_t armed) {
    return QmlHarness::waitFor([&] { return reminders && reminders->armed() == armed; }, 60s);
  }
  // Joins the chat's call with the join of the card `id` on the chat's page; `first` starts
  // it, the others wait until it is heard of here (ringing or heard in the chat).
  bool joinsFromCard(const QString& chatId, const QString& id, bool first) {
    if (!first && !QmlHarness::waitFor(
                      [&] {
                        return (call().phase() == calls::GroupCallPhase::ringing &&
                                call().chatId() == chatId) ||
                               call().heardIn(chatId);
                      },
                      120s))
      return false;
    go(route(chatId));
    if (!shows("composer")) return false;
    click("meeting-join-" + id);
    if (::testing::Test::HasFatalFailure()) return false;
    return QmlHarness::waitFor(
        [&] {
          return call().phase() == calls::GroupCallPhase::active && call().chatId() == chatId;
        },
        60s);
  }
  // Whether the call's roster holds all three members, each once.
  bool seesAllInCall() {
    return QmlHarness::waitFor(
        [&] {
          QSet<QString> users;
          for (const auto& p : call().participants()) users << p.userId;
          return call().phase() == calls::GroupCallPhase::active && users.size() == 3 &&
                 call().participants().size() == 3;
        },
        120s);
  }
  void leaveCall() {
    call().leave();
    EXPECT_TRUE(
        QmlHarness::waitFor([&] { return call().phase() == calls::GroupCallPhase::idle; }, 60s));
  }

  std::shared_ptr<ManualSimulationClock> clock =
      std::make_shared<ManualSimulationClock>(clockStart());
  InAppMeetingReminderScheduler* reminders = nullptr;
  std::vector<MeetingReminder> shown;
  std::shared_ptr<calls::testing::CountingDevices> devices =
      std::make_shared<calls::testing::CountingDevices>();
  std::unique_ptr<calls::rtc::gst::GstRtcPlatform> rtc;
};

// The newest card the repository reported for each message.
struct Cards {
  QHash<QString, ChatMessage> latest;
  void listen(MessagingEvents& events) {
    QObject::connect(&events, &MessagingEvents::event, [this](const MessagingEvent& e) {
      if (e.message && e.message->meeting) latest[e.message->id] = *e.message;
    });
  }
  bool shows(const QString& id, const std::function<bool(const MeetingCard&)>& pred) {
    return QmlHarness::waitFor([&] { return latest.contains(id) && pred(*latest[id].meeting); },
                               60s);
  }
};

std::vector<MeetingReply> sorted(std::vector<MeetingReply> replies) {
  std::sort(replies.begin(), replies.end(),
            [](const MeetingReply& a, const MeetingReply& b) { return a.userId < b.userId; });
  return replies;
}

// A member's side: in the group, it sees the card as sent, answers it with `emoji`, gets the
// reminder 15 minutes before unless it said no, joins the call from the card (the first
// starts it), then sees the new time and the cancel.
void answerAsMember(const QString& phone, const QString& emoji, bool first) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  const bool coming = emoji == QStringLiteral("\u2705");
  MeetingApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, phone).isEmpty());
  Cards seen;
  seen.listen(app.session().events());
  const auto line = fromParent();
  ASSERT_TRUE(line && line->startsWith("group ")) << line.value_or("no line").toStdString();
  const QString group = line->mid(6);
  ASSERT_TRUE(app.knowsGroup(group, 3));
  tellParent("ready");

  ASSERT_EQ(fromParent(), QString("sent"));
  QString id;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.meeting && m.chatId == group) id = m.id;
        return !id.isEmpty();
      },
      60s));
  // The other member may have answered already, and its answer be on the card.
  ASSERT_TRUE(seen.latest[id].meeting);
  EXPECT_EQ(seen.latest[id].meeting->copyWith(std::nullopt, std::vector<MeetingReply>{}), plannedCard())
      << "every field arrives as sent";

  std::optional<Done> answered;
  app.port(messagesPortProvider)->react(id, emoji, [&](Done r) { answered = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return answered.has_value(); }, 30s));
  ASSERT_TRUE(*answered) << answered->error().message.toStdString();
  // The last three reminders are still ahead; a "Can't" withdraws them.
  ASSERT_TRUE(app.arms(coming ? 3 : 0)) << (app.reminders ? app.reminders->armed() : 0) << " armed";
  tellParent("answered");

  // Five minutes on: the one who is coming is reminded, the other is not.
  ASSERT_EQ(fromParent(), QString("remind"));
  EXPECT_TRUE(app.shown.empty());
  app.clock->advance(5 * 60 * 1000);
  if (coming) {
    ASSERT_EQ(app.shown.size(), 1u);
    EXPECT_EQ(app.shown[0].kind, MeetingReminderKind::soon);
    EXPECT_EQ(app.shown[0].messageId, id);
    EXPECT_EQ(app.shown[0].chatId, group);
    EXPECT_TRUE(app.shown[0].body.contains(QStringLiteral("Roadmap")))
        << app.shown[0].body.toStdString();
  } else {
    EXPECT_TRUE(app.shown.empty());
  }
  tellParent("reminded");

  // Five minutes before the start the card offers to join.
  ASSERT_EQ(fromParent(), QString("join"));
  app.clock->advance(10 * 60 * 1000);
  ASSERT_TRUE(app.joinsFromCard(group, id, first));
  tellParent("joined");
  ASSERT_TRUE(app.seesAllInCall()) << app.call().participantIds().join(',').toStdString();
  tellParent("all in call");
  ASSERT_EQ(fromParent(), QString("leave"));
  app.leaveCall();
  tellParent("left");

  ASSERT_EQ(fromParent(), QString("moved"));
  EXPECT_TRUE(
      seen.shows(id, [](const MeetingCard& c) { return c.startsAt() == movedCard().startsAt(); }));
  tellParent("saw moved");
  ASSERT_EQ(fromParent(), QString("cancelled"));
  EXPECT_TRUE(seen.shows(id, [](const MeetingCard& c) { return c.cancelled(); }));
  EXPECT_TRUE(seen.latest[id].text.startsWith(QStringLiteral("\u274C")))
      << seen.latest[id].text.toStdString();
  EXPECT_TRUE(app.arms(0)) << "the cancel withdraws the reminders";
  tellParent("seen");
}

TEST(MeetingGroupEndToEndMembers, FirstMemberSaysYes) {
  if (qEnvironmentVariableIsEmpty(kYesVariable)) GTEST_SKIP() << "run by MeetingGroupEndToEnd";
  answerAsMember(kComing, QStringLiteral("\u2705"), true);
}

TEST(MeetingGroupEndToEndMembers, SecondMemberSaysNo) {
  if (qEnvironmentVariableIsEmpty(kNoVariable)) GTEST_SKIP() << "run by MeetingGroupEndToEnd";
  answerAsMember(kNotComing, QStringLiteral("\u274C"), false);
}

class MeetingGroupEndToEnd : public testing::AppsTest {
 protected:
  MeetingGroupEndToEnd()
      : AppsTest({{kYesVariable, "MeetingGroupEndToEndMembers.FirstMember*"},
                  {kNoVariable, "MeetingGroupEndToEndMembers.SecondMember*"}},
                 {kOrganiser, kComing, kNotComing}) {}
  testing::ChildApp& yes() { return *_children[0]; }
  testing::ChildApp& no() { return *_children[1]; }
  // Both members' next lines are `line`.
  void expectBoth(const QString& line) {
    EXPECT_EQ(yes().next(kTurn), line);
    EXPECT_EQ(no().next(kTurn), line);
  }
  void toBoth(const QString& line) {
    yes().send(line);
    no().send(line);
  }
};

TEST_F(MeetingGroupEndToEnd, AnswersTheReminderTheCallFromTheCardAChangeAndACancelReachEveryone) {
  const auto y = childRegisters(yes(), kComing);
  ASSERT_TRUE(y);
  const auto n = childRegisters(no(), kNotComing);
  ASSERT_TRUE(n);
  MeetingApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kOrganiser, {*y, *n}));
  Cards mine;
  mine.listen(app.session().events());

  std::optional<MessagingResult<QString>> made;
  app.port(groupsPortProvider)->createGroup("Roadmap", {y->userId, n->userId}, std::nullopt,
                         [&](auto r) { made = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return made.has_value(); }, 60s));
  ASSERT_TRUE(*made) << made->error().message.toStdString();
  const QString group = **made;
  toBoth("group " + group);
  expectBoth("ready");

  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  std::optional<MessagingResult<ChatMessage>> sent;
  app.port(meetingsPortProvider)->sendMeeting(group, plannedCard(), meetingFallbackText(*en, plannedCard()),
                         [&](auto r) { sent = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sent.has_value(); }, 30s));
  ASSERT_TRUE(*sent) << sent->error().message.toStdString();
  const QString id = (*sent)->id;
  toBoth("sent");
  expectBoth("answered");

  // Both answers, each under its member, on the card the events bring ...
  const std::vector<MeetingReply> both = sorted({{y->userId, true}, {n->userId, false}});
  EXPECT_TRUE(mine.shows(id, [&](const MeetingCard& c) { return sorted(c.replies()) == both; }))
      << (mine.latest.contains(id) ? mine.latest[id].meeting->replies().size() : 0) << " answers";
  // ... and on the card the chat reads back.
  std::optional<MessagingResult<std::vector<ChatMessage>>> page;
  app.port(messagesPortProvider)->listMessages(group, 50, std::nullopt, [&](auto r) { page = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return page.has_value(); }, 30s));
  ASSERT_TRUE(*page) << page->error().message.toStdString();
  const auto read = std::find_if((*page)->begin(), (*page)->end(),
                                 [&](const ChatMessage& m) { return m.id == id; });
  ASSERT_NE(read, (*page)->end());
  ASSERT_TRUE(read->meeting);
  EXPECT_EQ(sorted(read->meeting->replies()), both);

  // The reminder 15 minutes before, on each member's clock.
  toBoth("remind");
  expectBoth("reminded");

  // At the meeting's time the coming member starts the chat's call from the card; the other
  // member and the organiser join it from theirs, and each sees all three in it.
  app.clock->advance(15 * 60 * 1000);
  yes().send("join");
  ASSERT_EQ(yes().next(kTurn), QString("joined"));
  no().send("join");
  ASSERT_TRUE(app.joinsFromCard(group, id, false));
  ASSERT_EQ(no().next(kTurn), QString("joined"));
  EXPECT_TRUE(app.seesAllInCall()) << app.call().participantIds().join(',').toStdString();
  expectBoth("all in call");
  toBoth("leave");
  expectBoth("left");
  app.leaveCall();

  // A change of time, then a cancel, each an edit of the card.
  struct Edit {
    MeetingCard card;
    QString word, echo;
  };
  for (const Edit& e : {Edit{movedCard(), "moved", "saw moved"},
                        Edit{movedCard().copyWith(true), "cancelled", "seen"}}) {
    SCOPED_TRACE(e.word.toStdString());
    const MeetingCard& card = e.card;
    std::optional<Done> edited;
    app.port(meetingsPortProvider)->editMeeting(id, card, meetingFallbackText(*en, card), [&](Done r) { edited = r; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return edited.has_value(); }, 30s));
    ASSERT_TRUE(*edited) << edited->error().message.toStdString();
    EXPECT_TRUE(mine.shows(id, [&](const MeetingCard& c) {
      return c.startsAt() == card.startsAt() && c.cancelled() == card.cancelled();
    })) << "the own edit comes back as an update";
    toBoth(e.word);
    expectBoth(e.echo);
  }
  expectChildPassed(yes(), "the first member's own checks");
  expectChildPassed(no(), "the second member's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
