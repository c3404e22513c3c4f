// The meeting card: its phases, answers, equality, the zone and date texts under
// several time zones and across daylight-saving changes, and the plain-text version.

#include "data/messaging/meeting_card.h"

#include <gtest/gtest.h>

#include <QSet>

#include "features/meetings/meeting_text.h"
#include "l10n_catalogue.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

using test::ZoneGuard;

// Pins the value to Qt::UTC, so the instants built here do not shift with the machine's zone or
// with a ZoneGuard that is in force.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// The defaults agree with each other: CET goes with an offset of 60 minutes east of UTC. Offset
// and zone name are separate arguments, so a test may pair them freely, as the label test does
// with "GMT+2" and 60.
MeetingCard card(QDateTime start, int durationMin = 30, int offset = 60, QString zone = "CET",
                 QString topic = "Standup", QString agenda = {}, bool cancelled = false) {
  return MeetingCard(std::move(start), durationMin, offset, std::move(zone), std::move(topic),
                     std::move(agenda), cancelled);
}

TEST(MeetingCardPhase, FollowsTheClockAcrossTheJoinWindowAndTheEnd) {
  const QDateTime start = utc(2026, 3, 10, 12, 0);
  const MeetingCard c = card(start, 30);
  // The join window opens 600 s before the start and belongs to the joinable phase, while the end
  // belongs to ended. With a start at 12:00 and 30 minutes, 11:49:59.999 is upcoming, 11:50 and
  // 12:29:59.999 are joinable, and 12:30 is ended. The rows one millisecond before each edge catch
  // a comparison that is off by the equal case.
  struct Row {
    QDateTime now;
    MeetingPhase phase;
  } rows[] = {
      {start.addDays(-2), MeetingPhase::upcoming},
      {start.addSecs(-600).addMSecs(-1), MeetingPhase::upcoming},
      {start.addSecs(-600), MeetingPhase::joinable},
      {start, MeetingPhase::joinable},
      {start.addSecs(30 * 60).addMSecs(-1), MeetingPhase::joinable},
      {start.addSecs(30 * 60), MeetingPhase::ended},
      {start.addYears(1), MeetingPhase::ended},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(meetingPhaseName(c.phaseAt(r.now)), meetingPhaseName(r.phase))
        << r.now.toString(Qt::ISODateWithMs).toStdString();
    // The same instant seen on another clock decides alike.
    EXPECT_EQ(c.phaseAt(r.now.toOffsetFromUtc(-7 * 3600)), r.phase);
  }
  // Cancelling outranks the clock: the same seven instants, the ended ones included, now give one
  // phase.
  const MeetingCard off = c.copyWith(true);
  for (const Row& r : rows) EXPECT_EQ(off.phaseAt(r.now), MeetingPhase::cancelled);
  EXPECT_EQ(meetingPhaseText(MeetingPhase::joinable), "MeetingPhase.joinable");
}

TEST(MeetingCardPhase, ALengthThatIsNotPositiveTimesAsAnHourButKeepsItsStoredValue) {
  const QDateTime start = utc(2026, 3, 10, 12, 0);
  // Zero and a negative length take the same path: the start at 12:00 plus 3600 s ends at 13:00,
  // and the phase turns exactly there, so endsAt and phaseAt have to share the replaced length.
  for (int stored : {0, -5}) {
    const MeetingCard c = card(start, stored);
    EXPECT_EQ(c.durationMin(), stored);
    EXPECT_EQ(c.endsAt(), start.addSecs(3600));
    EXPECT_EQ(c.phaseAt(start.addSecs(3599)), MeetingPhase::joinable);
    EXPECT_EQ(c.phaseAt(start.addSecs(3600)), MeetingPhase::ended);
    // Cards of 0 and 60 minutes end at the same instant, yet they must stay unequal, so equality
    // has to compare durationMin and not the computed end.
    EXPECT_NE(c, card(start, 60)) << "the stored value takes part in equality";
  }
  // A positive length is used as it is: 90 * 60 = 5400 s.
  EXPECT_EQ(card(start, 90).endsAt(), start.addSecs(5400));
}

TEST(MeetingCardValue, EqualityAndHashCoverEveryFieldAndTheStartAsAnInstant) {
  const QDateTime start = utc(2026, 3, 10, 12, 0);
  const MeetingCard base(start, 30, 60, "CET", "Standup", "Notes", false, true, true,
                         {{"u1", true}});
  // 15:00 at three hours east is the same instant as 12:00 UTC. If equality or the hash looked at
  // the wall clock, these two would come apart.
  const MeetingCard sameInstant(start.toOffsetFromUtc(3 * 3600), 30, 60, "CET", "Standup", "Notes",
                                false, true, true, {{"u1", true}});
  EXPECT_EQ(base, sameInstant);
  EXPECT_EQ(qHash(base), qHash(sameInstant));
  // A start handed over with another offset is still reported in UTC.
  EXPECT_EQ(sameInstant.startsAt().timeSpec(), Qt::UTC);

  // Each card departs from base in a single respect: the start by one millisecond, then one
  // argument after the other, and last the replies, once by the answer given and once by an extra
  // entry. A field left out of the comparison therefore shows up as one unexpected equality. A new
  // field of the card needs a row of its own here.
  const std::vector<MeetingCard> others = {
      MeetingCard(start.addMSecs(1), 30, 60, "CET", "Standup", "Notes", false, true, true,
                  {{"u1", true}}),
      MeetingCard(start, 31, 60, "CET", "Standup", "Notes", false, true, true, {{"u1", true}}),
      MeetingCard(start, 30, 120, "CET", "Standup", "Notes", false, true, true, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CEST", "Standup", "Notes", false, true, true, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CET", "Standup!", "Notes", false, true, true, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CET", "Standup", "", false, true, true, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CET", "Standup", "Notes", true, true, true, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CET", "Standup", "Notes", false, false, true, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CET", "Standup", "Notes", false, true, false, {{"u1", true}}),
      MeetingCard(start, 30, 60, "CET", "Standup", "Notes", false, true, true, {{"u1", false}}),
      MeetingCard(start, 30, 60, "CET", "Standup", "Notes", false, true, true,
                  {{"u1", true}, {"u2", true}}),
  };
  // Base and the eleven variants could give twelve hashes. Unequal cards may share a hash, so the
  // check below asks for at least ten and tolerates two collisions, while a hash that skips three
  // of the fields would fail.
  QSet<size_t> hashes{qHash(base)};
  for (const MeetingCard& o : others) {
    EXPECT_NE(base, o);
    hashes.insert(qHash(o));
  }
  EXPECT_GT(hashes.size(), 9) << "the hash tells the fields apart";

  // copyWith changes only what it is given.
  const MeetingCard cancelled = base.copyWith(true);
  EXPECT_TRUE(cancelled.cancelled());
  // Taking the flag back must restore a card equal to base, which shows that no other field was
  // lost on the way.
  EXPECT_EQ(cancelled.copyWith(false), base);
  // An empty optional means "leave as it is", which is not the same as passing false. Here only
  // the replies are replaced, as a whole list and not merged with the old one.
  const MeetingCard answered =
      base.copyWith(std::nullopt, std::vector<MeetingReply>{{"u9", false}});
  EXPECT_FALSE(answered.cancelled());
  EXPECT_EQ(answered.replies(), (std::vector<MeetingReply>{{"u9", false}}));
  EXPECT_EQ(answered.copyWith(std::nullopt, base.replies()), base);
}

TEST(MeetingCardValue, AnswersAreReadFirstWinsAndInReplyOrder) {
  // ann answers twice, first yes and then no, so that the lookup and the two lists can be told
  // apart in how they treat duplicates.
  const MeetingCard c(
      utc(2026, 3, 10, 12, 0), 30, 0, "", "Plan", {}, false, false, false,
      {{"ann", true}, {"bob", false}, {"ann", false}, {"cat", true}, {"dan", false}});
  EXPECT_EQ(c.replyOf("ann"), true) << "the first of two answers counts";
  EXPECT_EQ(c.replyOf("bob"), false);
  EXPECT_EQ(c.replyOf("eve"), std::nullopt) << "no answer is neither yes nor no";
  EXPECT_EQ(c.replyOf(""), std::nullopt);
  // The lists do not apply the rule that the first answer wins: each reply is sorted by its own
  // value, so ann stands in both, through her first answer here and her second one below.
  EXPECT_EQ(c.coming(), (QStringList{"ann", "cat"}));
  EXPECT_EQ(c.notComing(), (QStringList{"bob", "ann", "dan"}));
}

TEST(MeetingZoneText, OffsetLabelsUseAMinusSignAndMinutesOnlyWhenThereAreAny) {
  // The rows cover the sign, the hours and the minutes apart. 330 is 5 * 60 + 30 and gives 5:30;
  // 60 has no minutes left over and gives a bare 1. -30 and -1 have zero hours but must keep their
  // sign, and -1 also shows the minutes padded to two digits. The sign is U+2212, written as an
  // escape because it looks much like a hyphen.
  const std::pair<int, const char16_t*> rows[] = {
      {0, u"UTC"},
      {60, u"UTC+1"},
      {330, u"UTC+5:30"},
      {-210, u"UTC\u22123:30"},
      {-600, u"UTC\u221210"},
      {-30, u"UTC\u22120:30"},
      {45, u"UTC+0:45"},
      {825, u"UTC+13:45"},
      {-1, u"UTC\u22120:01"},
  };
  for (const auto& [minutes, label] : rows) {
    EXPECT_EQ(utcOffsetLabel(minutes), QString::fromUtf16(label)) << minutes;
  }
  EXPECT_FALSE(utcOffsetLabel(-60).contains(u'-')) << "never a hyphen";
}

TEST(MeetingZoneText, AShortZoneNameStandsBeforeTheOffsetUnlessItIsAnOffsetItself) {
  // Each card has the offset 60, so the right-hand part stays UTC+1 even where the name says
  // GMT+2: the number decides, not the name. Names are trimmed first; six letters are kept and
  // seven are dropped, as are blank names and those that spell an offset themselves.
  const std::pair<const char*, const char16_t*> rows[] = {
      {"CET", u"CET, UTC+1"},      {" CET ", u"CET, UTC+1"}, {"ABCDEF", u"ABCDEF, UTC+1"},
      {"ABCDEFG", u"UTC+1"},       {"GMT+2", u"UTC+1"},      {"UTC", u"UTC+1"},
      {"UTC+01", u"UTC+1"},        {"", u"UTC+1"},           {"   ", u"UTC+1"},
      {"Europe/Berlin", u"UTC+1"},
  };
  for (const auto& [name, label] : rows) {
    EXPECT_EQ(meetingZoneLabel(card(utc(2026, 1, 5, 9, 0), 30, 60, name)),
              QString::fromUtf16(label))
        << name;
  }
  // With a zero offset and no name, the label is the bare word, without a sign or a number.
  EXPECT_EQ(meetingZoneLabel(card(utc(2026, 1, 5, 9, 0), 30, 0, "")), "UTC");
}

TEST(MeetingCardFromLocal, TakesTheDevicesZoneAtTheStartInstant) {
  struct Row {
    const char* tz;
    QDate date;
    int offset;
    const char* name;
  } rows[] = {
      {"Europe/Berlin", QDate(2026, 1, 15), 60, "CET"},
      {"Europe/Berlin", QDate(2026, 7, 15), 120, "CEST"},
      {"Asia/Kolkata", QDate(2026, 7, 15), 330, "IST"},
      {"America/St_Johns", QDate(2026, 1, 15), -210, "NST"},
      {"UTC", QDate(2026, 1, 15), 0, "UTC"},
  };
  for (const Row& r : rows) {
    // The row's zone must be in force before the next statement builds a Qt::LocalTime value,
    // because Qt reads such a value in the zone the process has at that time.
    ZoneGuard zone(r.tz);
    const MeetingCard c = MeetingCard::fromLocal(QDateTime(r.date, QTime(14, 30), Qt::LocalTime),
                                                 "  Review ", "  Items\n", true, 45, true);
    EXPECT_EQ(c.tzOffsetMin(), r.offset) << r.tz;
    EXPECT_EQ(c.tzName(), r.name) << r.tz;
    // The offset is subtracted to get back to UTC. 14:30 in Kolkata less 330 minutes is 09:00 UTC;
    // in St John's the offset of -210 turns into an addition and gives 18:00 UTC.
    EXPECT_EQ(c.startsAt(), QDateTime(r.date, QTime(14, 30), Qt::UTC).addSecs(-r.offset * 60))
        << r.tz;
    EXPECT_EQ(c.startsAt().timeSpec(), Qt::UTC);
    EXPECT_EQ(c.topic(), "Review");
    EXPECT_EQ(c.agenda(), "Items");
    EXPECT_TRUE(c.conference() && c.video());
    EXPECT_EQ(c.durationMin(), 45);
    EXPECT_FALSE(c.cancelled());
    EXPECT_TRUE(c.replies().empty());
    // The organizer's wall clock gives back the time as planned.
    EXPECT_EQ(c.organizerWallClock().time(), QTime(14, 30)) << r.tz;
    EXPECT_FALSE(meetingZoneDiffers(c)) << "a reader in the organizer's zone";
  }
  ZoneGuard zone("Europe/Berlin");
  // A topic of spaces is trimmed down to an empty text and does not stop the card from being made.
  EXPECT_EQ(MeetingCard::fromLocal(QDateTime(QDate(2026, 1, 15), QTime(9, 0)), "   ").topic(), "");
  // Planned in winter for a day after the spring change: the offset of the start counts.
  EXPECT_EQ(MeetingCard::fromLocal(QDateTime(QDate(2026, 3, 30), QTime(9, 0)), "x").tzOffsetMin(),
            120);
}

TEST(MeetingDateText, WhenReadsTheTimesOwnFieldsInTheLocalesOrder) {
  const QDateTime at = utc(2026, 12, 30, 14, 5);
  {
    ZoneGuard zone("Asia/Tokyo");  // no zone conversion of a UTC value
    // Tokyo is nine hours ahead, so a conversion to the reader's zone would show 23:05 here.
    EXPECT_EQ(meetingWhen(at, "en"), "Wed, Dec 30, 2026 14:05");
    // German is checked by its parts: the day with its dot, the year and the closing time. The
    // spelling of weekday and month comes from locale data and is left open.
    const QString de = meetingWhen(at, "de");
    EXPECT_TRUE(de.contains("30.") && de.contains("2026") && de.endsWith("14:05"))
        << de.toStdString();
    EXPECT_NE(de, meetingWhen(at, "en"));
    // A value with an offset shows its own wall clock.
    EXPECT_EQ(meetingWhen(at.toOffsetFromUtc(-5 * 3600), "en"), "Wed, Dec 30, 2026 09:05");
    EXPECT_TRUE(meetingWhen(utc(2026, 1, 1, 0, 7), "ar").size() > 5);
  }
  // Whatever the reader's zone, the organizer's texts are the organizer's.
  const MeetingCard c = card(utc(2026, 12, 30, 13, 0), 30, 60, "CET");
  // 13:00 UTC plus the card's 60 minutes is 14:00 for each reader. Using the reader's zone would
  // give 05:00 in Los Angeles, and 03:00 on the 31st in Kiritimati.
  for (const char* tz : {"Europe/Berlin", "America/Los_Angeles", "Pacific/Kiritimati"}) {
    ZoneGuard zone(tz);
    const auto [when, label] = meetingOrganizerWhen(c, "en");
    EXPECT_EQ(when, "Wed, Dec 30, 2026 14:00") << tz;
    EXPECT_EQ(label, "CET, UTC+1");
  }
}

TEST(MeetingDateText, LocalTextsFollowTheReadersZoneAcrossDaylightSavingChanges) {
  // 00:30 UTC on the night Central Europe moves its clocks forward at 01:00 UTC.
  const MeetingCard spring = card(utc(2026, 3, 29, 0, 30), 90, 60, "CET");
  // 00:30 UTC on the night it moves them back at 01:00 UTC.
  const MeetingCard autumn = card(utc(2026, 10, 25, 0, 30), 90, 120, "CEST");
  // Start and end are converted separately, so a span across the change does not look 90 minutes
  // long. In Berlin the spring card runs from 01:30 to 04:00, since 02:00 UTC is already summer
  // time, and the autumn card from 02:30 to 03:00. The last field compares offsets at the start,
  // not zone names: Lagos matches the CET card in spring but not the CEST card in autumn.
  struct Row {
    const char* tz;
    const MeetingCard* card;
    const char* when;
    const char16_t* span;
    bool differs;
  } rows[] = {
      {"Europe/Berlin", &spring, "Sun, Mar 29, 2026 01:30", u"01:30\u201304:00", false},
      {"Europe/Berlin", &autumn, "Sun, Oct 25, 2026 02:30", u"02:30\u201303:00", false},
      {"Europe/London", &spring, "Sun, Mar 29, 2026 00:30", u"00:30\u201303:00", true},
      {"Africa/Lagos", &spring, "Sun, Mar 29, 2026 01:30", u"01:30\u201303:00", false},
      {"Africa/Lagos", &autumn, "Sun, Oct 25, 2026 01:30", u"01:30\u201303:00", true},
      {"Africa/Johannesburg", &autumn, "Sun, Oct 25, 2026 02:30", u"02:30\u201304:00", false},
      {"America/New_York", &spring, "Sat, Mar 28, 2026 20:30", u"20:30\u201322:00", true},
      {"Asia/Kolkata", &spring, "Sun, Mar 29, 2026 06:00", u"06:00\u201307:30", true},
  };
  for (const Row& r : rows) {
    ZoneGuard zone(r.tz);
    EXPECT_EQ(meetingLocalWhen(*r.card, "en"), r.when) << r.tz;
    EXPECT_EQ(meetingLocalSpan(*r.card, "en"), QString::fromUtf16(r.span)) << r.tz;
    EXPECT_EQ(meetingZoneDiffers(*r.card), r.differs) << r.tz;
  }
}

TEST(MeetingFallback, CarriesTheOrganizersTimeTheAgendaAndTheHintUnlessCancelled) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  const auto ru = lookupL10nOrEnglish(L10nLocale("ru"));
  // The reader sits far from the organizer, so a reader's time that slipped into the text would be
  // seen.
  ZoneGuard zone("America/Los_Angeles");
  const QDateTime start = utc(2026, 12, 30, 13, 0);
  const QString hint = "Answer with \u2705 or \u274C. Update Orlind to see the meeting card.";

  EXPECT_EQ(
      meetingFallbackText(*en, card(start, 30, 60, "CET", "Budget", "  Numbers  ")),
      "\U0001F4C5 Meeting: Budget\nWed, Dec 30, 2026 14:00 (CET, UTC+1)\nAgenda: Numbers\n" + hint);
  // An agenda of blanks drops its whole line, label included. 13:00 UTC plus 330 minutes gives
  // 18:30.
  EXPECT_EQ(meetingFallbackText(*en, card(start, 30, 330, "IST", "Budget", " \n ")),
            "\U0001F4C5 Meeting: Budget\nWed, Dec 30, 2026 18:30 (IST, UTC+5:30)\n" + hint);
  // The agenda is given here and still left out, as is the hint, since a cancelled meeting takes
  // no answers.
  EXPECT_EQ(meetingFallbackText(*en, card(start, 30, -300, "EST", "Budget", "Numbers", true)),
            "\u274C Meeting cancelled: Budget\nWed, Dec 30, 2026 08:00 (EST, UTC\u22125)");
  // In the catalogue's language and date order.
  const QString inRussian = meetingFallbackText(*ru, card(start, 30, 60, "CET", "Бюджет"));
  EXPECT_TRUE(inRussian.contains("Бюджет") && inRussian.contains("14:00") &&
              inRussian.contains("CET, UTC+1"));
  // The heading must not be the English one, which a silent fallback to the English catalogue
  // would produce.
  EXPECT_NE(inRussian.section('\n', 0, 0), "\U0001F4C5 Meeting: Бюджет");
  // Two breaks make three lines: heading, time and hint, with no agenda line because the card has
  // none.
  EXPECT_EQ(inRussian.count('\n'), 2);
}

TEST(MeetingRow, GivesQmlTheFieldsTheZoneLabelAndTheAnswers) {
  // A stored length of 0 makes the two values differ: the row hands out the raw 0, but an end one
  // hour after the start.
  const MeetingCard c(utc(2026, 3, 10, 12, 0), 0, 60, "CET", "Plan", "A", false, true, false,
                      {{"u1", true}, {"u2", false}});
  const QVariantMap row = meetingRow(c);
  EXPECT_EQ(row["startsAt"].toDateTime(), c.startsAt());
  EXPECT_EQ(row["endsAt"].toDateTime(), c.startsAt().addSecs(3600));
  EXPECT_EQ(row["durationMin"].toInt(), 0);
  EXPECT_EQ(row["zoneLabel"].toString(), "CET, UTC+1");
  EXPECT_EQ(row["topic"].toString(), "Plan");
  EXPECT_TRUE(row["conference"].toBool());
  EXPECT_EQ(row["coming"].toStringList(), QStringList{"u1"});
  EXPECT_EQ(row["notComing"].toStringList(), QStringList{"u2"});
  const QVariantList replies = row["replies"].toList();
  // Stops the test here if the size is wrong, because the lines below index the second entry.
  ASSERT_EQ(replies.size(), 2);
  EXPECT_EQ(replies[1].toMap()["userId"].toString(), "u2");
  EXPECT_FALSE(replies[1].toMap()["coming"].toBool());
}

}  // namespace
}  // namespace orlind::app
