// The meeting sheet on the conversation screen over the demo repository: a new
// meeting picked day by day and sent, its checks, and a change of a sent card,
// light and dark.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include "chats/chat_page_screen.h"
#include "shell/desktop_notifications.h"
#include "shell/settings.h"
#include "data/safety/safety_providers.h"
#include "features/meetings/meeting_calendar.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/reminder_banner.h"
#include "meetings/time_list_turns.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using test::ZoneGuard;
using testing::drain;

// Runs the meeting screens through real clicks and keys on the chat page, once in light and once
// in dark, over the demo repository. Each test opens the chat, acts on items found by name, and
// then compares the texts shown with the message the page holds. Two kinds of time are at work:
// _now is what the meeting code takes for the present, while step() moves the clock that the
// repository and the reminder timers run on. A test that depends on both has to move both. Seeded
// messages and replaced providers are put in place before the chat is opened.
const QString kDemo = FakeMessagingRepository::kDemoUserId;

class MeetingScreens : public testing::ChatPageScreen, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    // The scope comes from the base class, so this follows its SetUp. The clock reads _now on each
    // call, which lets a test move the present by assigning to it even after the page is open.
    _scope.overrideWith<MeetingClock>(meetingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MeetingClock>([this] { return _now; });
    });
  }
  void openChat(int height = 900) {
    // The theme is chosen before the window opens, so the first drawing already has it.
    if (GetParam()) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    open(420, "/chats/" + kDemo, height);
    ASSERT_TRUE(shows("composer"));
    _page = controller();
    ASSERT_NE(_page, nullptr);
  }
  // A new meeting's sheet, which opens on 11:00, with its time picker open.
  void openTimePicker() {
    // A failed assertion in a helper just leaves the helper; this wrapper makes the caller stop as
    // well and not go on clicking on a page that never opened.
    ASSERT_NO_FATAL_FAILURE(openChat());
    clickSettled("chat-menu");
    clickSettled("chat-meeting");
    ASSERT_NO_FATAL_FAILURE(settle("meeting-topic-field"));
    ASSERT_EQ(text("meeting-time"), "11:00");
    clickSettled("meeting-time");
  }
  // A missing item reads as an empty text, so a comparison fails with a message and does not
  // crash.
  QString text(const QString& name) { return item(name) ? item(name)->property("text").toString() : QString(); }
  // Clicks first, because the keys go to whichever field has the focus.
  void typeInto(const QString& name, const QString& t) {
    clickSettled(name);
    _harness->typeText(t);
    drain();
  }
  // Waits for each named item to come to rest before the picture is taken. The theme is part of
  // the file name, so the dark run does not overwrite the light one.
  void pictures(const QString& name, const QStringList& mustShow) {
    for (const QString& n : mustShow) settle(n);
    EXPECT_TRUE(_harness->saveCheckedPng(name + (GetParam() ? "_dark" : "_light"), mustShow));
  }
  // Keeps the last meeting in the page's own order, which is the newest.
  std::optional<ChatMessage> lastMeeting() {
    std::optional<ChatMessage> found;
    for (const ChatMessage& m : _page->ordered())
      if (m.meeting) found = m;
    return found;
  }

  // Stands before _now, because that is a local time and has to be read in Berlin's zone on any
  // machine.
  ZoneGuard _zone{"Europe/Berlin"};
  QDateTime _now = QDateTime(QDate(2026, 5, 4), QTime(10, 10));
  ChatPageController* _page = nullptr;
};

TEST_P(MeetingScreens, ANewMeetingIsPickedCheckedAndSent) {
  openChat();
  // A meeting is set up from the chat menu, beside the poll and the checklist.
  clickSettled("chat-menu");
  clickSettled("chat-meeting");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-topic-field"));
  EXPECT_EQ(text("meeting-date"), "Mon, May 4, 2026");
  EXPECT_EQ(text("meeting-time"), "11:00");
  EXPECT_EQ(text("meeting-zone"), "Your time zone: CEST, UTC+2");
  EXPECT_TRUE(item("meeting-duration-60")->property("selected").toBool());
  pictures("meeting_sheet_new", {"meeting-topic-field", "meeting-date", "meeting-zone", "meeting-duration-120",
                                 "meeting-agenda-field", "meeting-send"});

  // The topic is still empty, so this press has to leave the sheet open and name the error.
  clickSettled("meeting-send");
  ASSERT_TRUE(shows("meeting-error"));
  EXPECT_EQ(text("meeting-error"), "Enter a topic");
  pictures("meeting_sheet_error", {"meeting-error"});

  typeInto("meeting-topic-field", "Quarter plan");
  // The day before today cannot be picked; the day after can.
  clickSettled("meeting-date");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-day-5"));
  // Today is May 4, so the 3rd cannot be chosen, and there is no way back to April, where no day
  // could be.
  EXPECT_FALSE(item("meeting-day-3")->property("enabled").toBool());
  EXPECT_FALSE(item("meeting-date-previous")->property("enabled").toBool());
  pictures("meeting_date_picker", {"meeting-day-5"});
  clickSettled("meeting-day-5");
  EXPECT_EQ(text("meeting-date"), "Tue, May 5, 2026");
  clickSettled("meeting-time");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-hour-11"));
  clickSettled("meeting-hour-9");
  clickSettled("meeting-time-ok");
  EXPECT_EQ(text("meeting-time"), "09:00");
  clickSettled("meeting-duration-30");
  EXPECT_TRUE(item("meeting-duration-30")->property("selected").toBool());
  typeInto("meeting-agenda-field", "Numbers");
  clickSettled("meeting-send");
  // The sheet closes after a send that succeeded, so this also waits for the repository's answer
  // before the message is looked up.
  ASSERT_TRUE(gone("meeting-sheet-body"));

  const auto sent = lastMeeting();
  ASSERT_TRUE(sent);
  // 09:00 on May 5 in Berlin is summer time, two hours ahead of UTC.
  EXPECT_EQ(sent->meeting->startsAt(), QDateTime(QDate(2026, 5, 5), QTime(7, 0), Qt::UTC));
  EXPECT_EQ(sent->meeting->durationMin(), 30);
  EXPECT_EQ(sent->meeting->topic(), "Quarter plan");
  EXPECT_EQ(sent->meeting->agenda(), "Numbers");
}

// The hour and minute lists take a click, and the arrow keys step the list last clicked.
TEST_P(MeetingScreens, TheTimeListsTakeClicksAndKeys) {
  ASSERT_NO_FATAL_FAILURE(openTimePicker());
  ASSERT_NO_FATAL_FAILURE(settle("meeting-minute-3"));
  // From minute 3, two steps down and one up end at 4. The click on hour 9 then moves the keys to
  // the other list, where one step down gives 10, so the result is 10:04. Had the keys stayed with
  // the minutes, it would read 09:05.
  clickSettled("meeting-minute-3");
  _harness->pressKey(Qt::Key_Down);
  _harness->pressKey(Qt::Key_Down);
  _harness->pressKey(Qt::Key_Up);
  clickSettled("meeting-hour-9");
  _harness->pressKey(Qt::Key_Down);
  drain();
  clickSettled("meeting-time-ok");
  EXPECT_EQ(text("meeting-time"), "10:04");
}

// A notch of the mouse wheel, a touchpad's glide worth one notch and an arrow key each move
// the hour or the minute list by one row, never two; the list turns by them, not by scrolling.
TEST_P(MeetingScreens, EachTimeListMovesOneRowANotchAGlideOrAKey) {
  ASSERT_NO_FATAL_FAILURE(openTimePicker());
  ASSERT_NO_FATAL_FAILURE(settle("meeting-minute-0"));
  for (const QString list : {"meeting-minutes", "meeting-hours"}) {
    SCOPED_TRACE(list.toStdString());
    const QString rowPrefix = list == "meeting-minutes" ? "meeting-minute-" : "meeting-hour-";
    // Gives -1 when the list is not there, a value that no row has.
    const auto row = [&] { return item(list) ? item(list)->property("value").toInt() : -1; };
    ASSERT_NO_FATAL_FAILURE(test::checkTimeListTurns(*_harness, item(list), row, [&] {
      // Clicks the row that is already chosen: this gives the list the keys without changing its
      // value.
      _harness->click(item(rowPrefix + QString::number(row())));
    }));
  }
  clickSettled("meeting-time-ok");
  // The picker opened on 11:00 and each list ends two rows further on, which gives 13 and 02. A
  // turn that counted twice would show here as well.
  EXPECT_EQ(text("meeting-time"), "13:02");
}

TEST_P(MeetingScreens, AChangeStartsFromTheCardAndReplacesIt) {
  openChat();
  // 12:30 UTC is 14:30 in Berlin, the time the sheet must open with. The card is a conference
  // without video, a kind that the change has to leave alone.
  const MeetingCard card(QDateTime(QDate(2026, 5, 6), QTime(12, 30), Qt::UTC), 90, 120, "CEST", "Review",
                         "Old notes", false, true, false);
  std::optional<MessagingResult<ChatMessage>> got;
  repo().sendMeeting(kDemo, card, "x", [&](MessagingResult<ChatMessage> r) { got = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return got.has_value(); }));
  ASSERT_TRUE(*got);
  const QString id = (*got)->id;

  clickSettled("meeting-menu-" + id);
  clickSettled("meeting-change");
  ASSERT_NO_FATAL_FAILURE(settle("meeting-topic-field"));
  EXPECT_EQ(text("meeting-topic-field"), "Review");
  EXPECT_EQ(text("meeting-agenda-field"), "Old notes");
  EXPECT_EQ(text("meeting-time"), "14:30");
  EXPECT_TRUE(item("meeting-duration-90")->property("selected").toBool());
  EXPECT_EQ(text("meeting-send"), "Save");
  pictures("meeting_sheet_edit", {"meeting-topic-field", "meeting-send"});

  clickSettled("meeting-duration-45");
  clickSettled("meeting-send");
  ASSERT_TRUE(gone("meeting-sheet-body"));
  // Asks for the same id as well as the new duration: a change sent as a second message would have
  // the duration but another id.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    const auto m = lastMeeting();
    return m && m->id == id && m->meeting->durationMin() == 45;
  }));
  EXPECT_TRUE(lastMeeting()->meeting->conference()) << "a conference stays one";
}

// A card the calendar tests hand their files to.
class NotedCalendar : public MeetingCalendar {
 public:
  QStringList texts;
  // Notes the text and reports success with a fixed path; the card is then expected to show that
  // path as the place where the file was saved.
  std::expected<std::optional<QString>, QString> openIcs(const QString&, const QString& text) override {
    texts << text;
    return std::optional<QString>("/home/me/Downloads/meeting.ics");
  }
};

TEST_P(MeetingScreens, TheCardShowsEachPhaseWithItsActions) {
  // The scope takes ownership when it first asks for the calendar; the plain pointer is kept to
  // read the noted texts afterwards. The object can be handed over just once.
  auto* calendar = new NotedCalendar;
  _scope.overrideWith<MeetingCalendar>(meetingCalendarProvider, [calendar](ProviderScope&) {
    return std::unique_ptr<MeetingCalendar>(calendar);
  });
  const QString me = FakeMessagingRepository::kMyId;
  // Takes ids and times from the repository one after another, so the order of the calls is the
  // order of the cards on the page. The offset of -300 minutes differs from Berlin's, which makes
  // each card show the organizer's time too.
  auto seeded = [&](QDateTime startUtc, bool outgoing, bool cancelled, std::vector<MeetingReply> replies) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.outgoing = outgoing;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Read;
    m.text = "card";
    m.meeting = MeetingCard(startUtc, 60, -300, "EST", "Budget review", "Numbers\nPlans", cancelled, false, false,
                            std::move(replies));
    return m;
  };
  // Now is 10:10 in Berlin, 08:10 UTC.
  const QDateTime now = _now.toUTC();
  // It began at 05:10 UTC and ran for 60 minutes, so at 08:10 it has been over for two hours.
  const ChatMessage ended = seeded(now.addSecs(-3 * 3600), true, false, {});
  const ChatMessage cancelled = seeded(now.addDays(1), false, true, {{kDemo, true}});
  // Starts at 08:15 UTC, five minutes from now, and carries one answer of each sort, the reader's
  // own being "Can't".
  ChatMessage joinable = seeded(now.addSecs(5 * 60), false, false, {{kDemo, true}, {me, false}});
  // The answers travel as reactions; another reaction is a reaction.
  joinable.reactions = {{QStringLiteral("\u2705"), 1, false},
                        {QStringLiteral("\u274C"), 1, true},
                        {QStringLiteral("\U0001F44D"), 1, false}};
  // The newest, at the bottom of the list, is the one pressed.
  const ChatMessage upcoming = seeded(now.addDays(2), true, false, {});
  repo().seedMessages(kDemo, {ended, cancelled, joinable, upcoming});
  // A taller window than usual, to give the four cards room.
  openChat(1500);

  struct Row {
    const ChatMessage* m;
    const char* name;
    bool join, answers, options;
    QString status;
  } rows[] = {
      {&upcoming, "upcoming", false, true, true, ""},
      {&joinable, "joinable", true, true, false, ""},
      {&ended, "ended", false, false, false, "The meeting is over"},
      {&cancelled, "cancelled", false, false, false, "Meeting cancelled"},
  };
  for (const Row& r : rows) {
    const QString id = r.m->id;
    ASSERT_TRUE(shows("meeting-card-" + id)) << r.name;
    EXPECT_EQ(text("meeting-topic-" + id), "Budget review");
    EXPECT_TRUE(item("meeting-organizer-time-" + id)->isVisible()) << "EST differs from Berlin";
    // A button may be absent or merely hidden; both count as not offered.
    EXPECT_EQ(!!item("meeting-join-" + id) && item("meeting-join-" + id)->isVisible(), r.join) << r.name;
    EXPECT_EQ(!!item("meeting-yes-" + id) && item("meeting-yes-" + id)->isVisible(), r.answers) << r.name;
    EXPECT_EQ(!!item("meeting-menu-" + id) && item("meeting-menu-" + id)->isVisible(), r.options) << r.name;
    const bool statusShown = item("meeting-status-" + id) && item("meeting-status-" + id)->isVisible();
    EXPECT_EQ(statusShown ? text("meeting-status-" + id) : QString(), r.status) << r.name;
    pictures(QString("meeting_card_") + r.name, {"meeting-card-" + id});
  }
  EXPECT_EQ(text("meeting-coming-" + upcoming.id), "No answers yet");
  EXPECT_EQ(text("meeting-coming-" + joinable.id), "Coming: Unknown number");
  EXPECT_EQ(text("meeting-not-coming-" + joinable.id), "Can't: you");
  EXPECT_FALSE(item("meeting-coming-" + ended.id)->isVisible()) << "an ended card without answers says nothing";
  // The card says who comes: its answers are not shown again as reaction chips.
  EXPECT_TRUE(shows("reaction-" + joinable.id + "-\U0001F44D"));
  EXPECT_FALSE(visibleNow("reaction-" + joinable.id + "-\u2705"));
  EXPECT_FALSE(visibleNow("reaction-" + joinable.id + "-\u274C"));

  // "I'll come" answers with the reaction; pressed again it takes it back.
  clickSettled("meeting-yes-" + upcoming.id);
  // The answer goes through the repository, whose delay has to pass before the card can show it.
  step(kStep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return text("meeting-coming-" + upcoming.id) == "Coming: you"; }));
  clickSettled("meeting-yes-" + upcoming.id);
  step(kStep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return text("meeting-coming-" + upcoming.id) == "No answers yet"; }));

  clickSettled("meeting-calendar-" + upcoming.id);
  ASSERT_EQ(calendar->texts.size(), 1);
  // The line break is part of what is checked, as lines in an iCalendar file end with a carriage
  // return and a line feed.
  EXPECT_TRUE(calendar->texts[0].contains("SUMMARY:Budget review\r\n"));
  EXPECT_EQ(text("meeting-calendar-note-" + upcoming.id), "Saved: /home/me/Downloads/meeting.ics");

  // The organizer cancels for everyone, after asking.
  clickSettled("meeting-menu-" + upcoming.id);
  // The menu is as wide as its entries: each reads whole.
  for (const char* entry : {"meeting-change", "meeting-cancel"}) {
    ASSERT_NO_FATAL_FAILURE(settle(entry));
    // The label is the menu entry's content item; its truncated property turns true when the text
    // was too long and had to be cut.
    QQuickItem* label = item(entry)->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label) << entry;
    EXPECT_FALSE(label->property("truncated").toBool())
        << entry << " reads " << label->property("text").toString().toStdString();
  }
  clickSettled("meeting-cancel");
  // Waits for the dialog's other button first, so the press below cannot land while the dialog is
  // still moving into place.
  ASSERT_NO_FATAL_FAILURE(settle("meeting-cancel-keep"));
  pictures("meeting_cancel_dialog", {"meeting-cancel-yes"});
  clickSettled("meeting-cancel-yes");
  step(kStep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return text("meeting-status-" + upcoming.id) == "Meeting cancelled"; }));
  // Looks at the message as well as the card's text, so the cancellation has to be in the data and
  // not just on the screen.
  EXPECT_TRUE(_page->messages()[upcoming.id].meeting->cancelled());
}

// A blocked peer takes no answers: the card's "I'll come" and "Can't" go with the composer and
// come back with it.
TEST_P(MeetingScreens, ABlockedPeersCardOffersNoAnswersUntilUnblocked) {
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.outgoing = false;
  m.sentAt = repo().nextMessageTime();
  m.text = "card";
  m.meeting = MeetingCard(_now.toUTC().addDays(1), 30, 120, "CEST", "Standup");
  repo().seedMessages(kDemo, {m});
  openChat();
  ASSERT_TRUE(shows("meeting-yes-" + m.id));
  SafetyRepository& safety = _scope.read(safetyRepositoryProvider).repository();
  // Blocks through the repository and not through a menu, so the open page has to notice the
  // change by itself.
  safety.setBlocked(kDemo, true, [](auto) {});
  step(kStep);
  ASSERT_TRUE(gone("meeting-yes-" + m.id));
  EXPECT_TRUE(gone("meeting-no-" + m.id));
  EXPECT_TRUE(shows("meeting-card-" + m.id));
  EXPECT_TRUE(shows("meeting-calendar-" + m.id)) << "the calendar file sends nothing";

  safety.setBlocked(kDemo, false, [](auto) {});
  step(kStep);
  EXPECT_TRUE(shows("meeting-yes-" + m.id));
  // An answer given after unblocking has to arrive, which shows that the returned buttons work and
  // are not just drawn.
  clickSettled("meeting-no-" + m.id);
  step(kStep);
  EXPECT_TRUE(
      QmlHarness::waitFor([&] { return text("meeting-not-coming-" + m.id) == "Can't: you"; }));
}

TEST_P(MeetingScreens, TheCardRedrawsWhenItBecomesJoinable) {
  // The start is 601 seconds away, one second outside the ten minutes in which joining is offered.
  const QDateTime start = _now.toUTC().addSecs(10 * 60 + 1);
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.outgoing = false;
  m.sentAt = repo().nextMessageTime();
  m.text = "card";
  m.meeting = MeetingCard(start, 30, 120, "CEST", "Standup");
  repo().seedMessages(kDemo, {m});
  openChat();
  ASSERT_TRUE(shows("meeting-card-" + m.id));
  EXPECT_FALSE(item("meeting-join-" + m.id)->isVisible());
  EXPECT_FALSE(item("meeting-organizer-time-" + m.id)->isVisible()) << "the same zone as the reader";
  // Leaves 599.9 seconds to the start. Nothing else changes, so the button can appear just because
  // the card draws itself anew; _now has to move before that timer fires, or the card would read
  // the old time.
  _now = _now.addMSecs(1100);  // the refresh timer fires 1.05 s after the build
  ASSERT_TRUE(shows("meeting-join-" + m.id));
}

TEST_P(MeetingScreens, TheConferenceBadgeShowsTheStartOrThatItEnded) {
  openChat();
  // Uses the window's own engine, so the badges are made with the same modules and settings as the
  // page.
  QQmlComponent probe(_harness->window()->engine());
  probe.setData(R"(
import QtQuick
import Orlind.Meetings
Rectangle {
  property var soon
  property var later
  property var over
  color: "transparent"
  width: 400
  height: 120
  y: 200
  Column {
    x: 16
    spacing: 12
    ConferenceBadge { chatId: "g:a"; card: parent.parent.soon }
    ConferenceBadge { chatId: "g:b"; card: parent.parent.later; large: true }
    ConferenceBadge { chatId: "g:c"; card: parent.parent.over }
  }
}
)", QUrl("qrc:/probe.qml"));
  std::unique_ptr<QObject> box(probe.create());
  ASSERT_TRUE(box) << probe.errorString().toStdString();
  auto at = [](QDateTime local) { return meetingRow(MeetingCard(local.toUTC(), 60, 120, "CEST", "x")); };
  // Set after creation; the bindings in the probe pass the cards on to the badges. Tomorrow reads
  // as weekday and time, eight days ahead as a date, and today's 08:00 with its 60 minutes ended
  // at 09:00, before the present 10:10.
  box->setProperty("soon", at(QDateTime(QDate(2026, 5, 5), QTime(9, 0))));
  box->setProperty("later", at(QDateTime(QDate(2026, 5, 12), QTime(9, 0))));
  box->setProperty("over", at(QDateTime(QDate(2026, 5, 4), QTime(8, 0))));
  auto* item = qobject_cast<QQuickItem*>(box.get());
  // This makes the probe visible in the window but does not hand over ownership; the box still
  // owns it, and the high z keeps the chat from covering it.
  item->setParentItem(_harness->window()->contentItem());
  item->setZ(100);
  drain();
  // Finds the badge by name and returns the text of its first child that has one, since the label
  // inside has no name of its own here.
  const auto textOf = [&](const QString& badge) {
    for (QQuickItem* c : item->findChild<QQuickItem*>(badge)->childItems())
      if (c->property("text").isValid()) return c->property("text").toString();
    return QString();
  };
  EXPECT_EQ(textOf("conference-badge-g:a"), "Tue 09:00");
  EXPECT_EQ(textOf("conference-badge-g:b"), "May 12");
  EXPECT_EQ(textOf("conference-badge-g:c"), "Ended");
  EXPECT_TRUE(_harness->saveCheckedPng(QString("conference_badges") + (GetParam() ? "_dark" : "_light"),
                                       {"conference-badge-g:a", "conference-badge-g:b", "conference-badge-g:c"}));
  // Takes the probe out of the window before the next test's cleanup begins.
  box.reset();
}

// A desktop that may or may not show notifications; what it was given.
class Desktop final : public DesktopNotifier {
 public:
  // Starts as a desktop that shows nothing; changing it in the middle of a test stands for one
  // that has begun to.
  bool can = false;
  QStringList shown;
  void show(const QString& body, std::function<void()>, const QString&,
            std::optional<QString>) override {
    shown << body;
  }
  void remove(const QString&) override {}
  bool canShow() const override { return can; }
};

// Where the desktop shows no notifications, a reminder shows in the app and opens its chat;
// where it does, the desktop takes it.
TEST_P(MeetingScreens, AReminderShowsInTheAppWhereTheDesktopCannotShowIt) {
  // Filled when the scope first creates the notifier, so it can be used after the reminders have
  // been read; the assertion below makes sure of that.
  Desktop* desktop = nullptr;
  _scope.overrideWith<DesktopNotifier>(desktopNotifierProvider, [&desktop](ProviderScope&) {
    auto d = std::make_unique<Desktop>();
    desktop = d.get();
    return d;
  });
  // The real in-app scheduler, but on the test's clock, so that step() makes its reminders fire.
  _scope.overrideWith<MeetingReminderSchedulerHolder>(
      meetingReminderSchedulerProvider, [this](ProviderScope& s) {
        return std::make_unique<MeetingReminderSchedulerHolder>(
            std::make_unique<InAppMeetingReminderScheduler>(
                meetingReminderShow(s.read(desktopNotifierProvider),
                                    s.read(meetingReminderBannerProvider)),
                _clock));
      });
  // The meeting code asks _now which reminders are ahead, while the timers run on _clock. They
  // have to start from the same moment, or reminders would be planned for one time and fire at
  // another.
  _now = _clock->now();
  openChat();
  _scope.read(meetingRemindersProvider);  // the app keeps it from the start
  ASSERT_TRUE(desktop);
  std::optional<MessagingResult<ChatMessage>> sent;
  repo().sendMeeting(kDemo, MeetingCard(_clock->now().addSecs(20 * 60), 30, 0, "UTC", "Budget"),
                     "fallback", [&](MessagingResult<ChatMessage> r) { sent = r; });
  step(kStep);
  ASSERT_TRUE(sent && *sent);
  router().go("/chats");
  EXPECT_TRUE(gone("meeting-reminder-banner"));

  // Moves both clocks by the same amount, _now first, so that whatever fires during the step
  // already finds the new time.
  auto later = [&](int minutes) {
    _now = _now.addSecs(minutes * 60);
    step(minutes * 60 * 1000);
  };
  later(5);  // 15 minutes before
  ASSERT_TRUE(shows("meeting-reminder-banner"));
  EXPECT_EQ(text("meeting-reminder-body"), "In 15 minutes: Budget");
  EXPECT_TRUE(desktop->shown.isEmpty());
  pictures("meeting_reminder_banner", {"meeting-reminder-banner", "meeting-reminder-open"});
  // Shown over a chat, it leaves the chat's top bar free: its way back, its name and its
  // buttons can still be pressed.
  router().go("/chats/" + kDemo);
  ASSERT_TRUE(shows("chat-back"));
  ASSERT_TRUE(shows("meeting-reminder-banner"));
  // Maps an item's rectangle to the scene, since positions inside different parents cannot be
  // compared directly.
  auto sceneRect = [&](const char* name) {
    QQuickItem* i = item(name);
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
  };
  ASSERT_TRUE(shows("chat-app-bar"));
  const QRectF bar = sceneRect("chat-app-bar");
  EXPECT_FALSE(sceneRect("meeting-reminder-banner").intersects(bar))
      << "banner " << sceneRect("meeting-reminder-banner").top() << " header bottom " << bar.bottom();
  // Goes back to the list first; on the chat itself the check of the route below would already
  // hold without the tap.
  router().go("/chats");
  ASSERT_TRUE(shows("meeting-reminder-open"));
  clickSettled("meeting-reminder-open");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location() == "/chats/" + kDemo; }))
      << router().location().toStdString();
  EXPECT_TRUE(gone("meeting-reminder-banner"));

  // Changed long after the scheduler was built, so the choice between desktop and banner has to be
  // made anew for each reminder. Five and ten minutes have passed of the twenty, which makes the
  // next one the 5-minute reminder.
  desktop->can = true;
  later(10);  // 5 minutes before
  EXPECT_EQ(desktop->shown, QStringList{"In 5 minutes: Budget"});
  EXPECT_FALSE(visibleNow("meeting-reminder-banner"));
}

// Runs each test with false and true, named Light and Dark to match the endings of the pictures.
INSTANTIATE_TEST_SUITE_P(Themes, MeetingScreens, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace orlind::app
