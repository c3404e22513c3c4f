// The schedule sheet's state: the offered start, the checks of a send, the card it
// makes for a new and a changed meeting, and a failed send that keeps everything.

#include "features/meetings/meeting_schedule.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "chats/chat_test_support.h"
#include "data/messaging/session_ports.h"
#include "features/meetings/meeting_text.h"
#include "l10n_catalogue.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using test::ZoneGuard;
using testing::DemoRepo;
using testing::drain;

// Drives the schedule form without any screen: a test fills it through its setters, presses save,
// and then reads the error text, the done signal and the meeting that reached the demo repository.
// The form takes local dates and times while the card holds UTC, so the tests that depend on a
// zone set one before they build any time or form. A save is answered later, so settle() has to
// run between save() and the checks of its outcome.
const QString kPeer = FakeMessagingRepository::kDemoUserId;

// Gives a time in the process's current zone, so it must be called after the zone guard is in
// place.
QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// Adds 30 minutes and takes the next full hour strictly after that. 10:29 gives 10:59 and so
// 11:00, but 10:30 gives 11:00 exactly and moves on to 12:00. 23:40 becomes 00:10, so the offer is
// 01:00 on the next day.
TEST(MeetingSchedule, OffersTheFirstFullHourLaterThanHalfAnHourFromNow) {
  ZoneGuard zone("Europe/Berlin");
  struct Row {
    QDateTime now, start;
  } rows[] = {
      {local(2026, 5, 4, 10, 10), local(2026, 5, 4, 11, 0)},
      {local(2026, 5, 4, 10, 29), local(2026, 5, 4, 11, 0)},
      {local(2026, 5, 4, 10, 30), local(2026, 5, 4, 12, 0)},
      {local(2026, 5, 4, 23, 40), local(2026, 5, 5, 1, 0)},
      // Across the spring change at 02:00: 01:40 + 30 min is 03:10 summer time.
      {local(2026, 3, 29, 1, 40), local(2026, 3, 29, 4, 0)},
  };
  for (const Row& r : rows) EXPECT_EQ(meetingDefaultStart(r.now), r.start) << r.now.toString().toStdString();
}

TEST(MeetingSchedule, CutsTextsByUserPerceivedCharacters) {
  // One family is three emoji held together by two joiners: five code points and eight UTF-16
  // units, but one character to a reader. Counting units or code points would cut it apart. The
  // accented e below is likewise two code points that belong together.
  const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
  EXPECT_EQ(firstCharacters(family + family + "ab", 2), family + family);
  EXPECT_EQ(firstCharacters(QString::fromUtf16(u"e\u0301e\u0301e"), 2), QString::fromUtf16(u"e\u0301e\u0301"));
  EXPECT_EQ(firstCharacters("abc", 5), "abc");
}

// Members are built in this order: the form needs the port, the clock and the texts, and the spy
// needs the form. The clock is a local time, so a zone guard has to stand before the Sheet in a
// test.
struct Sheet {
  DemoRepo t;
  QDateTime clock = local(2026, 5, 4, 10, 10);
  std::shared_ptr<const L10n> en = lookupL10nOrEnglish(L10nLocale("en"));
  SessionPort<MeetingsPort> meetings{[this]() -> MeetingsPort& { return t.repo->meetings(); }};
  MeetingScheduleForm form{meetings, [this] { return clock; }, *en};
  QSignalSpy done{&form, &MeetingScheduleForm::done};
  std::optional<ChatMessage> lastMeeting() {
    auto page = t.ask<std::vector<ChatMessage>>(
        [&](auto reply) { t.repo->listMessages(kPeer, 1000, std::nullopt, reply); });
    std::optional<ChatMessage> found;
    // Picks the meeting with the latest send time; on equal times the one further down the list
    // wins.
    for (const ChatMessage& m : *page)
      if (m.meeting && (!found || m.sentAt >= found->sentAt)) found = m;
    return found;
  }
  // Draining alone does not bring the answer: the demo repository replies after its own delay,
  // which the step lets pass.
  void settle() {
    drain();
    t.step(FakeMessagingRepository::kStepMs);
  }
};

TEST(MeetingSchedule, SendsANewMeetingAfterItsChecks) {
  ZoneGuard zone("Asia/Kolkata");
  Sheet s;
  s.form.beginNew(kPeer);
  EXPECT_FALSE(s.form.editing());
  EXPECT_EQ(s.form.start(), local(2026, 5, 4, 11, 0));
  EXPECT_EQ(s.form.durationMin(), 60);
  EXPECT_EQ(s.form.dayText(), "Mon, May 4, 2026");
  EXPECT_EQ(s.form.timeText(), "11:00");
  EXPECT_EQ(s.form.zoneText(), "Your time zone: IST, UTC+5:30");
  EXPECT_EQ(s.form.firstDay(), QDate(2026, 5, 4));
  // The last day is 730 days after the first; the leap day in February 2028 is why it is May 3 and
  // not May 4.
  EXPECT_EQ(s.form.lastDay(), QDate(2028, 5, 3));

  // A blank topic is named before the time is looked at.
  s.form.setTopic("   ");
  // Topic and time are now both wrong, so the message that appears shows which check comes first.
  s.form.setDay(QDate(2026, 5, 1));
  s.form.save();
  EXPECT_EQ(s.form.errorText(), "Enter a topic");
  s.form.setTopic("  Plan  ");
  s.form.save();
  EXPECT_EQ(s.form.errorText(), "Pick a time in the future");
  s.form.setDay(QDate(2026, 5, 4));
  s.form.setTime(10, 10);
  s.form.save();
  EXPECT_EQ(s.form.errorText(), "Pick a time in the future") << "now itself is not later than now";
  EXPECT_EQ(s.done.count(), 0);

  s.form.setTime(16, 45);
  s.form.setDurationMin(90);
  // The agenda is trimmed and then cut: without the line break and the blank 2100 letters remain,
  // of which 2000 are sent.
  s.form.setAgenda("\n" + QString(2100, 'a') + " ");
  s.form.save();
  EXPECT_TRUE(s.form.busy());
  EXPECT_EQ(s.form.errorText(), "");
  s.settle();
  EXPECT_EQ(s.done.count(), 1);
  const auto sent = s.lastMeeting();
  ASSERT_TRUE(sent);
  const MeetingCard& c = *sent->meeting;
  // 16:45 in India is 5 hours 30 minutes ahead of UTC, hence 11:15, and the offset on the card is
  // 330 minutes.
  EXPECT_EQ(c.startsAt(), QDateTime(QDate(2026, 5, 4), QTime(11, 15), Qt::UTC));
  EXPECT_EQ(c.durationMin(), 90);
  EXPECT_EQ(c.tzOffsetMin(), 330);
  EXPECT_EQ(c.topic(), "Plan");
  EXPECT_EQ(c.agenda(), QString(2000, 'a'));
  EXPECT_FALSE(c.conference() || c.video() || c.cancelled());
  EXPECT_EQ(sent->text, meetingFallbackText(*s.en, c));
}

TEST(MeetingSchedule, ChangesAMeetingKeepingItsKindAndAPassedStartOnlyWhenUnmoved) {
  ZoneGuard zone("America/New_York");
  Sheet s;
  // A conference with video, planned for yesterday afternoon, with an answer.
  const MeetingCard old(QDateTime(QDate(2026, 5, 3), QTime(18, 0), Qt::UTC), 45, -240, "EDT", "Review",
                        "Old notes", false, true, true);
  auto sent = s.t.ask<ChatMessage>([&](auto reply) { s.t.repo->sendMeeting(kPeer, old, "x", reply); });
  ASSERT_TRUE(sent);

  s.form.beginEdit(sent->id, meetingRow(old));
  EXPECT_TRUE(s.form.editing());
  EXPECT_EQ(s.form.topic(), "Review");
  EXPECT_EQ(s.form.agenda(), "Old notes");
  EXPECT_EQ(s.form.durationMin(), 45);
  EXPECT_EQ(s.form.start(), local(2026, 5, 3, 14, 0));
  EXPECT_EQ(s.form.pickerDay(), QDate(2026, 5, 4)) << "a past day opens the picker on today";

  // A start that has been moved must lie in the future, and 15:00 yesterday does not. Setting it
  // back to 14:00 gives the card's own start, which may stay although it has passed, so that the
  // topic of a past meeting can still be changed.
  s.form.setTime(15, 0);
  s.form.save();
  EXPECT_EQ(s.form.errorText(), "Pick a time in the future");
  s.form.setTime(14, 0);
  s.form.setTopic("Review, again");
  s.form.setDurationMin(30);
  s.form.save();
  s.settle();
  ASSERT_EQ(s.done.count(), 1) << s.form.errorText().toStdString();
  const auto edited = s.lastMeeting();
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->id, sent->id);
  EXPECT_EQ(edited->meeting->startsAt(), old.startsAt());
  EXPECT_EQ(edited->meeting->topic(), "Review, again");
  EXPECT_EQ(edited->meeting->durationMin(), 30);
  // The test sets neither of these in the form; they have to come over from the row given to
  // beginEdit().
  EXPECT_TRUE(edited->meeting->conference() && edited->meeting->video());
}

TEST(MeetingSchedule, AFailedSendKeepsTheSheetAsTypedAndCanBePressedAgain) {
  Sheet s;
  // No message has this id, so the repository refuses the change. The start on June 1 is later
  // than the form's clock in any zone, so the save gets past the form's own check and the failure
  // comes from the send.
  s.form.beginEdit("no-such-message", meetingRow(MeetingCard(QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC),
                                                             60, 0, "UTC", "Kept")));
  s.form.setAgenda("typed");
  s.form.save();
  s.settle();
  EXPECT_EQ(s.done.count(), 0);
  EXPECT_FALSE(s.form.busy());
  EXPECT_EQ(s.form.errorText(), "Something went wrong on the server. Try again later.");
  EXPECT_EQ(s.form.topic(), "Kept");
  EXPECT_EQ(s.form.agenda(), "typed");
  s.form.save();
  // Busy again means that the failed send had released the form and that a second press really
  // starts a new one.
  EXPECT_TRUE(s.form.busy()) << "pressed again";
  s.settle();
  EXPECT_FALSE(s.form.busy());
}

}  // namespace
}  // namespace orlind::app
