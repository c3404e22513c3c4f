// The Calls tab's conferences over the demo repository, signed in: which conferences are
// listed, archiving one and taking it back, the keep duration, and joining from a card:
// the assistants planned for the conference come along, and a refused join says why.

#include <gtest/gtest.h>

#include "calls/group/group_call_services.h"
#include "features/meetings/conference_list.h"
#include "features/meetings/meeting_assistants.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/upcoming_meetings.h"
#include "groups/group_root_view.h"
#include "l10n_catalogue.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::drain;

const QDateTime kNow(QDate(2031, 1, 14), QTime(9, 40));

class CallsConferences : public testing::GroupRootView<FakeMessagingRepository> {
 protected:
  void SetUp() override {
    GroupRootView::SetUp();
    _scope.read(meetingClockProvider).setNow([] { return kNow; });
  }
  QString send(const QString& chatId, const MeetingCard& card) {
    std::optional<MessagingResult<ChatMessage>> got;
    repo().sendMeeting(chatId, card, "fallback", [&](auto r) { got = r; });
    step();
    return got && *got ? (*got)->id : QString();
  }
  static MeetingCard conference(const QDateTime& local, const QString& topic, int minutes = 60) {
    return MeetingCard::fromLocal(local, topic, {}, true, minutes);
  }
  void archiveChat(const QString& chatId) {
    std::optional<Done> done;
    repo().setChatFlags(chatId, true, std::nullopt, std::nullopt, [&](Done r) { done = r; });
    step();
    ASSERT_TRUE(done && *done);
  }
  // The text of the snack bar shown under that key.
  QString snackText(const QString& name) {
    QQuickItem* bar = shown(name);
    QQuickItem* text = bar ? bar->findChild<QQuickItem*>("snack-bar-text") : nullptr;
    return text ? text->property("text").toString() : QString();
  }
  // Whether a shown snack bar says `text` (the chat's snack keeps no key on its bar).
  bool snackSays(const QString& text, QQuickItem* in = nullptr) {
    if (!in) in = _harness->window()->contentItem();
    if (!in->isVisible()) return false;
    if (in->objectName() == "snack-bar-text" && in->property("text").toString() == text) return true;
    for (QQuickItem* c : in->childItems())
      if (snackSays(text, c)) return true;
    return false;
  }
  void pictures(const QString& name, const QStringList& mustShow) {
    for (const QString& mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
      useTheme(mode);
      EXPECT_TRUE(_harness->saveCheckedPng(name + "_" + mode, mustShow));
    }
  }

  test::ZoneGuard _zone{"Europe/Berlin"};
};

TEST(ConferenceKeep, LabelsAndArchiveTimes) {
  test::ZoneGuard zone{"Europe/Berlin"};
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  const std::pair<int, QString> labels[] = {{3, "3 hours"},  {24, "1 day"}, {72, "3 days"},
                                            {168, "1 week"}, {0, "Until I archive it"}, {5, "Until I archive it"}};
  for (const auto& [hours, label] : labels) EXPECT_EQ(conferenceKeepLabel(*en, hours), label) << hours;
  // A card without a duration counts an hour; a moment on another day names the day.
  const MeetingCard card = MeetingCard::fromLocal(QDateTime(QDate(2031, 1, 14), QTime(8, 0)), "x", {}, true, 0);
  EXPECT_EQ(conferenceArchiveTime(card, 3, kNow, "en"), "12:00");
  EXPECT_EQ(conferenceArchiveTime(card, 24, kNow, "en"), "Wed, Jan 15, 09:00");
}

TEST_F(CallsConferences, UpcomingAndEndedConferencesShowInOnePlaceAndArchiveWithUndo) {
  const QString soonChat = groupWith({testing::kAnnaId});
  const QString endedChat = groupWith({testing::kAnnaId});
  const QString archivedChat = groupWith({testing::kAnnaId});
  const QString soon = send(soonChat, conference(QDateTime(QDate(2031, 1, 15), QTime(15, 30)), "Quarterly plan"));
  const QString ended = send(endedChat, conference(QDateTime(QDate(2031, 1, 13), QTime(15, 0)), "Retro"));
  const QString hidden = send(archivedChat, conference(QDateTime(QDate(2031, 1, 12), QTime(10, 0)), "Old"));
  ASSERT_NO_FATAL_FAILURE(archiveChat(archivedChat));
  // A plain meeting is no conference.
  const QString plain = send(soonChat, MeetingCard::fromLocal(QDateTime(QDate(2031, 1, 16), QTime(9, 0)), "Chat"));

  load("/calls");
  step();
  ASSERT_TRUE(showing("calls-conferences"));
  for (const QString& id : {soon, ended}) EXPECT_TRUE(showing("calls-conference-" + id)) << id.toStdString();
  EXPECT_EQ(shown("calls-conference-" + hidden), nullptr) << "an ended conference of an archived chat";
  EXPECT_EQ(shown("calls-conference-" + plain), nullptr);
  EXPECT_TRUE(showing("meeting-card-" + soon));
  EXPECT_EQ(textOf("calls-conference-name-" + soon), "Climbers");
  // Only the one that is over can be archived; with automatic archiving
  // off it stays until then, and no keep row is offered.
  EXPECT_TRUE(showing("calls-conference-archive-" + ended));
  EXPECT_EQ(shown("calls-conference-archive-" + soon), nullptr);
  EXPECT_EQ(shown("calls-conference-until-" + ended), nullptr);
  EXPECT_EQ(shown("calls-conference-keep"), nullptr);
  EXPECT_EQ(textOf("meeting-status-" + ended), "The meeting is over");
  pictures("calls_conferences", {"calls-conferences", "meeting-card-" + soon, "calls-conference-archive-" + ended});

  clickWhenStill("calls-conference-archive-" + ended);
  step();
  ASSERT_TRUE(showing("calls-archive-snack"));
  EXPECT_EQ(snackText("calls-archive-snack"), "Chat moved to the archive");
  EXPECT_TRUE(gone("calls-conference-" + ended));
  // The notice waits for its undo.
  _clock->advance(10 * 60 * 1000);
  step();
  ASSERT_TRUE(showing("calls-archive-snack"));
  QQuickItem* undo = shown("calls-archive-snack")->findChild<QQuickItem*>("snack-bar-action");
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->property("text").toString(), "Undo");
  _harness->click(undo);
  step();
  EXPECT_TRUE(showing("calls-conference-" + ended));
  EXPECT_TRUE(showing("calls-conference-archive-" + ended));
  EXPECT_TRUE(gone("calls-archive-snack"));

  // The chat row opens the conference's chat.
  clickWhenStill("calls-conference-chat-" + soon);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats/" + QUrl::toPercentEncoding(soonChat); }))
      << location().toStdString();
}

// A group the person left takes no answers: its card offers neither "I'll come" nor "Can't", in
// the Calls tab and in the chat, while a group still open does.
TEST_F(CallsConferences, AConferenceOfALeftGroupOffersNoAnswers) {
  const QString open = groupWith({testing::kAnnaId});
  const QString left = groupWith({testing::kAnnaId});
  const QString stays =
      send(open, conference(QDateTime(QDate(2031, 1, 15), QTime(15, 30)), "Plan"));
  const QString gone =
      send(left, conference(QDateTime(QDate(2031, 1, 16), QTime(15, 30)), "Review"));
  std::optional<Done> done;
  repo().leaveGroup(left, [&](Done r) { done = r; });
  step();
  ASSERT_TRUE(done && *done);

  load("/calls");
  step();
  ASSERT_TRUE(showing("meeting-card-" + gone));
  ASSERT_TRUE(showing("meeting-yes-" + stays)) << "an open group answers";
  EXPECT_TRUE(showing("meeting-no-" + stays));
  EXPECT_EQ(shown("meeting-yes-" + gone), nullptr);
  EXPECT_EQ(shown("meeting-no-" + gone), nullptr);

  _scope.read(routerProvider).go("/chats/" + QUrl::toPercentEncoding(left));
  step();
  ASSERT_TRUE(showing("meeting-card-" + gone));
  EXPECT_EQ(shown("meeting-yes-" + gone), nullptr);
  EXPECT_EQ(shown("meeting-no-" + gone), nullptr);
}

TEST_F(CallsConferences, WithAutomaticArchivingTheTabSaysWhenAndKeepsForTheChosenTime) {
  _scope.read(conferenceAutoArchiveProvider).setOn(true);
  const QString chat = groupWith({testing::kAnnaId});
  const QString ended = send(chat, conference(QDateTime(QDate(2031, 1, 13), QTime(15, 0)), "Retro"));
  load("/calls");
  step();
  ASSERT_TRUE(showing("calls-conference-until-" + ended));
  EXPECT_EQ(textOf("calls-conference-until-" + ended), "Goes to the archive 16:00");
  ASSERT_TRUE(showing("calls-conference-keep"));
  EXPECT_EQ(shown("calls-conference-keep")->property("subtitle").toString(), "1 day");

  clickWhenStill("calls-conference-keep");
  ASSERT_TRUE(stillItem("calls-conference-keep-168"));
  for (int h : {3, 24, 72, 0}) EXPECT_TRUE(showing("calls-conference-keep-" + QString::number(h))) << h;
  EXPECT_TRUE(shown("calls-conference-keep-24")->property("selected").toBool());
  pictures("calls_conference_keep_sheet", {"calls-conference-keep-168"});
  clickWhenStill("calls-conference-keep-168");
  EXPECT_TRUE(gone("calls-conference-keep-168"));
  EXPECT_EQ(_scope.read(upcomingMeetingsProvider).keepHours(), 168);
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return textOf("calls-conference-until-" + ended) == "Goes to the archive Mon, Jan 20, 16:00";
  })) << textOf("calls-conference-until-" + ended).toStdString();
  EXPECT_EQ(shown("calls-conference-keep")->property("subtitle").toString(), "1 week");
}

TEST_F(CallsConferences, JoiningFromTheCardBringsThePlannedAssistantsAndSaysWhyNot) {
  addBot();

  const QString chat = groupWith({testing::kAnnaId});
  const QString other = groupWith({testing::kAnnaId});
  const QString id = send(chat, conference(kNow.addSecs(5 * 60), "Standup", 30));
  _scope.read(conferenceAssistantsProvider).save(chat, {true, {"lawyer"}, false});
  auto& services = _scope.read(calls::groupCallServicesProvider);
  auto& groupCall = services.controller();

  // Another call runs: the card's join says so, on the tab and in the chat.
  services.startInChat(other, false, [](const QString&) {});
  ASSERT_NE(groupCall.phase(), calls::GroupCallController::Phase::idle);
  load("/calls");
  step();
  // Its page is put aside, and the tab is in sight again.
  clickWhenStill("group-call-minimize");
  ASSERT_TRUE(gone("group-call-page"));
  ASSERT_TRUE(showing("meeting-join-" + id));
  clickWhenStill("meeting-join-" + id);
  ASSERT_TRUE(showing("calls-snack"));
  EXPECT_EQ(snackText("calls-snack"), "Finish the current call first");
  EXPECT_EQ(groupCall.chatId(), other);
  pictures("calls_conference_refused_join", {"calls-snack", "meeting-card-" + id});
  groupCall.leave();
  step();

  // A call heard there that holds five already, each heard from itself: full. (Those one
  // member only names count for nothing.)
  calls::GroupCallSignalIn join;
  join.chatId = chat;
  join.callId = QByteArray(16, '\x51');
  join.kind = calls::GroupCallSignalKind::join;
  for (const QString& who : QStringList{testing::kAnnaId, "cat", "dan", "eve", "fay"}) {
    join.from = {who, 1};
    static_cast<calls::FakeGroupCallTransport&>(services.transport()).deliver(join);
    join.roster.push_back({who, 1});
  }
  drain();
  ASSERT_TRUE(showing("calls-snack"));  // the snack of before still shows, or shows again
  clickWhenStill("meeting-join-" + id);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return snackText("calls-snack") == "The call is full"; }))
      << snackText("calls-snack").toStdString();
  EXPECT_EQ(groupCall.phase(), calls::GroupCallController::Phase::idle);
  join.kind = calls::GroupCallSignalKind::leave;
  for (const char* who : {"eve", "fay"}) {
    join.from = {who, 1};
    static_cast<calls::FakeGroupCallTransport&>(services.transport()).deliver(join);
  }
  drain();

  // Now it is joined, and the secretary planned for the conference starts in its call.
  const MeetingAssistants& assistants = _scope.read(meetingAssistantsProvider);
  EXPECT_FALSE(assistants.organizer());
  clickWhenStill("meeting-join-" + id);
  step();
  EXPECT_EQ(groupCall.chatId(), chat);
  EXPECT_NE(groupCall.phase(), calls::GroupCallController::Phase::idle);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return assistants.organizer(); }));
  EXPECT_FALSE(assistants.pending()) << "the plan was used";
  groupCall.leave();
  step();

  // In the chat, the card's refusal shows where the banner's does.
  services.startInChat(other, false, [](const QString&) {});
  ASSERT_EQ(groupCall.chatId(), other);
  clickWhenStill("group-call-minimize");
  ASSERT_TRUE(gone("group-call-page"));
  _scope.read(routerProvider).go("/chats/" + chat);
  ASSERT_TRUE(showing("meeting-join-" + id));
  clickWhenStill("meeting-join-" + id);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return snackSays("Finish the current call first"); }));
  groupCall.leave();
}

}  // namespace
}  // namespace orlind::app
