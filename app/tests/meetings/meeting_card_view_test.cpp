// The meeting bubble's pure parts: who an answer line names, and when the bubble
// has to redraw next.

#include "features/meetings/meeting_card_view.h"

#include <gtest/gtest.h>

#include "shell/phone_format.h"
#include "l10n_catalogue.h"
#include "meetings/zone_guard.h"

namespace orlind::app {
namespace {

// Name and phone are optional, so a test can tell a missing name from a blank one.
GroupMember member(QString id, std::optional<QString> name, std::optional<QString> phone = std::nullopt) {
  GroupMember m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.phone = std::move(phone);
  return m;
}

TEST(MeetingReplyNames, PutsTheOwnIdFirstAndNamesEveryoneElseByWhatIsKnown) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  // One member for each step of the fallback: a name that needs trimming, a blank name with a
  // phone behind it, and neither of the two.
  const std::vector<GroupMember> members{member("a", "  Ann  "), member("b", "  ", "+14155550123"),
                                         member("c", std::nullopt)};
  // The own id moves to the front and the others keep their order. c has no name or phone and z is
  // no member, so both take the title, or an ellipsis when the title is empty too. Repeated ids
  // are not merged.
  struct Row {
    QStringList ids;
    QString title;
    QString names;
  } rows[] = {
      {{"a", "me", "b"}, "", "you, Ann, " + formatPhone("+14155550123")},
      {{"c", "z"}, "Team", "Team, Team"},
      {{"z", "me"}, "", QString::fromUtf16(u"you, \u2026")},
      {{"me", "me"}, "", "you, you"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(meetingReplyNames(*en, r.ids, members, "me", r.title, false), r.names) << r.ids.join(",").toStdString();
  // Right to left, the phone is isolated so its digits keep their order.
  EXPECT_EQ(meetingReplyNames(*en, {"b"}, members, "me", "", true),
            QChar(0x2066) + formatPhone("+14155550123") + QChar(0x2069));
  // Without this, the rows above would also pass if formatPhone returned its input unchanged.
  EXPECT_NE(formatPhone("+14155550123"), "+14155550123") << "the phone is shown formatted";
}

TEST(MeetingRefresh, WakesAtTheJoinWindowThenAtTheEndAndAtMostDaily) {
  const QDateTime start(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);
  const MeetingCard card(start, 30, 0, "UTC", "x");
  // Each wait ends 50 ms past the edge, so the phase has already turned when the bubble redraws.
  // At 601 s before the start the window is 1 s away, giving 1050 ms; at 600 s the next edge is
  // the end, 10 + 30 minutes off. Three days ahead the wait is cut to 24 hours, and after the end
  // there is none.
  struct Row {
    QDateTime now;
    std::optional<qint64> ms;
  } rows[] = {
      {start.addSecs(-601), 1050},
      {start.addDays(-3), 24LL * 3600 * 1000},
      {start.addSecs(-600), 40LL * 60 * 1000 + 50},
      {start.addSecs(30 * 60), std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(meetingRefreshMs(card, r.now), r.ms) << r.now.toString().toStdString();
  // A cancelled card has no phase left to change to, so it asks for no wake-up even a day ahead.
  EXPECT_EQ(meetingRefreshMs(card.copyWith(true), start.addDays(-1)), std::nullopt);
}

TEST(ConferenceBadge, TellsTheStartByHowFarAheadItLies) {
  test::ZoneGuard zone("Europe/Berlin");
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  const QDateTime now(QDate(2026, 5, 4), QTime(22, 0));  // a Monday, local
  auto at = [](QDate d, QTime t) { return MeetingCard(QDateTime(d, t).toUTC(), 60, 120, "CEST", "x"); };
  // Days count from local midnight, not from the current time. May 10 at 00:00 lies exactly six
  // days after the midnight of May 4 and switches from weekday to date. The 20:00 meeting lasts 60
  // minutes and was over at 21:00, before now.
  struct Row {
    MeetingCard card;
    QString text;
  } rows[] = {
      {at(QDate(2026, 5, 4), QTime(23, 30)), "23:30"},
      {at(QDate(2026, 5, 4), QTime(21, 30)), "21:30"},  // running now
      {at(QDate(2026, 5, 5), QTime(9, 0)), "Tue 09:00"},
      {at(QDate(2026, 5, 9), QTime(23, 59)), "Sat 23:59"},  // just under 6 days after midnight
      {at(QDate(2026, 5, 10), QTime(0, 0)), "May 10"},
      {at(QDate(2026, 5, 12), QTime(9, 0)), "May 12"},
      {at(QDate(2026, 5, 4), QTime(20, 0)), "Ended"},
  };
  for (const Row& r : rows) EXPECT_EQ(conferenceBadgeText(*en, r.card, now), r.text) << r.text.toStdString();
}

}  // namespace
}  // namespace orlind::app
