// The conference time page's rules: the first start it offers, its day wheel on the
// calendar (also across a daylight-saving change), and the checks of a scheduled
// conference before it becomes a card.

#include <gtest/gtest.h>

#include <QTextBoundaryFinder>
#include <utility>

#include "features/meetings/conference_when.h"
#include "l10n_catalogue.h"
#include "zone_guard.h"

namespace orlind::app {
namespace {

using test::ZoneGuard;

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

std::shared_ptr<const L10n> english() { return lookupL10nOrEnglish(L10nLocale(QStringLiteral("en"))); }

// A page opened at `now` whose answers land in `answers`.
struct Page {
  explicit Page(QDateTime at, bool video = false, QString topic = QStringLiteral("Anna, Boris"))
      : now(std::move(at)),
        page(video, topic, topic, [this] { return now; }, english(),
             [this](ConferenceWhen w) { answers.push_back(std::move(w)); }) {}
  QDateTime now;
  std::vector<ConferenceWhen> answers;
  ConferenceWhenController page;
};

TEST(ConferenceWhen, TheFirstStartIsTheFirstFullHourAQuarterAheadOnTheCalendar) {
  const ZoneGuard zone("Europe/Berlin");
  struct Case {
    QDateTime now;
    QDateTime start;
    int day;
  };
  const Case cases[] = {
      {local(2026, 6, 10, 10, 45, 0), local(2026, 6, 10, 11, 0), 0},
      {local(2026, 6, 10, 10, 45, 1), local(2026, 6, 10, 12, 0), 0},
      {local(2026, 6, 10, 10, 30), local(2026, 6, 10, 11, 0), 0},
      {local(2026, 6, 10, 23, 50), local(2026, 6, 11, 1, 0), 1},
      // The night the clocks go forward: 23:50 CET opens on 01:00 of the next day.
      {local(2026, 3, 28, 23, 50), local(2026, 3, 29, 1, 0), 1},
      {local(2026, 12, 31, 23, 45), local(2027, 1, 1, 0, 0), 1},
  };
  for (const Case& c : cases) {
    Page p(c.now);
    EXPECT_EQ(p.page.start(), c.start) << c.now.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(p.page.dayIndex(), c.day) << c.now.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(p.page.hour(), c.start.time().hour());
    EXPECT_EQ(p.page.minute(), 0);
  }
}

TEST(ConferenceWhen, DaysAreCalendarDaysAcrossADaylightSavingChange) {
  const ZoneGuard zone("Europe/Berlin");
  Page p(local(2026, 3, 28, 10, 0));
  ASSERT_EQ(p.page.start(), local(2026, 3, 28, 11, 0));
  EXPECT_EQ(p.page.zoneLabel(), "CET, UTC+1");

  // The next day keeps 11:00 on the wall clock although that day is 23 hours long.
  p.page.setDay(1);
  EXPECT_EQ(p.page.start(), local(2026, 3, 29, 11, 0));
  EXPECT_EQ(p.page.zoneLabel(), "CEST, UTC+2");
  p.page.choose(true);
  p.page.go();
  ASSERT_EQ(p.answers.size(), 1u);
  const MeetingCard card = *p.answers[0].card;
  EXPECT_EQ(card.startsAt(), QDateTime(QDate(2026, 3, 29), QTime(9, 0), Qt::UTC));
  EXPECT_EQ(card.tzOffsetMin(), 120);

  // Back in autumn the clocks go back: day 211 of the wheel is 25 October, still 11:00.
  p.page.setDay(int(QDate(2026, 3, 28).daysTo(QDate(2026, 10, 25))));
  EXPECT_EQ(p.page.start(), local(2026, 10, 25, 11, 0));
  EXPECT_EQ(p.page.zoneLabel(), "CET, UTC+1");
  EXPECT_EQ(conferenceDayIndex(QDate(2026, 3, 28), QDate(2026, 10, 25)), 211);

  // Rows beyond the wheel change nothing.
  for (int bad : {-1, ConferenceWhenController::kDays}) {
    p.page.setDay(bad);
    EXPECT_EQ(p.page.dayIndex(), 211);
  }
}

TEST(ConferenceWhen, DayLabelsNameTodayTomorrowAndTheYearOnlyWhenItDiffers) {
  const ZoneGuard zone("America/New_York");
  Page p(local(2026, 3, 28, 9, 0));
  const QStringList labels = p.page.dayLabels();
  ASSERT_EQ(labels.size(), 366);
  EXPECT_EQ(labels[0], "Today");
  EXPECT_EQ(labels[1], "Tomorrow");
  EXPECT_TRUE(labels[2].contains("30")) << labels[2].toStdString();  // Mon, Mar 30
  EXPECT_FALSE(labels[2].contains("2026")) << labels[2].toStdString();
  // The last row is today plus 365 days, in the next year, and says so.
  EXPECT_EQ(conferenceDayAt(QDate(2026, 3, 28), 365), QDate(2027, 3, 28));
  EXPECT_TRUE(labels[365].contains("2027")) << labels[365].toStdString();
  EXPECT_TRUE(labels[365].contains("28")) << labels[365].toStdString();
}

TEST(ConferenceWhen, TheTopicIsCheckedBeforeTheTimeAndAnyChangeClearsTheError) {
  const ZoneGuard zone("Asia/Kolkata");
  Page p(local(2026, 6, 10, 10, 0));
  p.page.choose(true);
  // A time already past, or exactly now, is not taken: the first 5-minute step ahead is,
  // and the wheels offer nothing before it.
  for (const auto& [hour, minute] : {std::pair{9, 0}, std::pair{10, 0}}) {
    p.page.setTime(hour, minute);
    EXPECT_EQ(p.page.start(), local(2026, 6, 10, 10, 5)) << hour << ":" << minute;
  }
  EXPECT_EQ(p.page.firstDay(), 0);
  EXPECT_EQ(p.page.firstHour(), 10);
  EXPECT_EQ(p.page.firstMinute(), 5);
  // The page stood open until that time went by: the topic is checked first, then the time.
  p.now = local(2026, 6, 10, 10, 5);
  for (const QString& topic : {QString(), QStringLiteral(" \t\n ")}) {
    p.page.setTopic(topic);
    p.page.go();
    EXPECT_EQ(p.page.error(), "meetingTopicRequired");
  }
  p.page.setTopic("Plans");
  p.page.go();
  EXPECT_EQ(p.page.error(), "meetingInPast");
  EXPECT_TRUE(p.answers.empty());

  // A day change, a time change or a card tap clears the message.
  p.page.setDay(1);
  EXPECT_EQ(p.page.error(), "");
  p.page.setDay(0);  // back to today: the first start ahead, 10:10
  EXPECT_EQ(p.page.start(), local(2026, 6, 10, 10, 10));
  p.now = local(2026, 6, 10, 10, 10);
  p.page.go();
  EXPECT_EQ(p.page.error(), "meetingInPast");
  p.page.setTime(10, 15);
  EXPECT_EQ(p.page.error(), "");
  p.now = local(2026, 6, 10, 10, 15);
  p.page.go();
  p.page.choose(true);
  EXPECT_EQ(p.page.error(), "");

  // With the clock at 10:00 again, 10:05 is ahead and is taken.
  p.now = local(2026, 6, 10, 10, 0);
  p.page.setTime(10, 5);
  p.page.setDuration(90);
  p.page.go();
  ASSERT_EQ(p.answers.size(), 1u);
  ASSERT_FALSE(p.answers[0].now);
  const MeetingCard& card = *p.answers[0].card;
  EXPECT_EQ(card.startsAt(), QDateTime(QDate(2026, 6, 10), QTime(4, 35), Qt::UTC));
  EXPECT_EQ(card.tzOffsetMin(), 330);
  EXPECT_EQ(card.durationMin(), 90);
  EXPECT_EQ(card.topic(), "Plans");
  EXPECT_TRUE(card.agenda().isEmpty());
  EXPECT_TRUE(card.conference());
  EXPECT_FALSE(card.video());
  EXPECT_FALSE(card.cancelled());
}

TEST(ConferenceWhen, TheTopicKeepsTwoHundredWholeCharactersWithoutBlanksAround) {
  const ZoneGuard zone("UTC");
  const QDateTime now = local(2026, 6, 10, 10, 0);
  const QDateTime later = now.addSecs(7200);
  const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD");  // one character, four code units
  struct Case {
    QString topic;
    QString expected;
  };
  const Case cases[] = {
      {"  Budget  ", "Budget"},
      {QString(250, u'a'), QString(200, u'a')},
      {"   " + thumb.repeated(250), thumb.repeated(200)},
      // The cut falls on a blank: the card still has none at its end.
      {QString(199, u'b') + "  tail", QString(199, u'b')},
  };
  for (const Case& c : cases) {
    const ConferenceCheck check = checkConference(c.topic, later, now, 60, true);
    ASSERT_TRUE(check.card) << check.error.toStdString();
    EXPECT_EQ(check.card->topic(), c.expected);
    EXPECT_TRUE(check.card->video());
  }
}

TEST(ConferenceWhen, NowAnswersNowWhateverTheFieldsHold) {
  const ZoneGuard zone("UTC");
  Page p(local(2026, 6, 10, 10, 0), true, QString());
  p.page.choose(true);
  p.page.setTime(3, 0);
  p.page.choose(false);
  p.page.go();
  ASSERT_EQ(p.answers.size(), 1u);
  EXPECT_TRUE(p.answers[0].now);
  EXPECT_FALSE(p.answers[0].card);
  EXPECT_TRUE(p.page.video());
}

}  // namespace
}  // namespace orlind::app
