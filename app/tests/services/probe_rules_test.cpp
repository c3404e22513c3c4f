// The network probe's rules: when runs are due, the own servers' targets, what a
// detection's answer yields, and the per-network verdicts in real preferences.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "harness/test_profile.h"
#include "data/probe_rules.h"

namespace orlind::app {
namespace {

// Runs the probe's rules against fixed moments, so no result depends on the real clock. The
// schedule functions take the present and the earlier runs as arguments and answer at once. The
// parsing checks go from raw text to a target or to a list of block classes. The verdict checks
// write to real preferences in a temporary folder, then look at both the answer and the stored
// key, because dropping a bad entry is part of the contract.
constexpr qint64 kHour = 3600 * 1000;

// Built in local time, since the daily rule answers differently by hour of day. Ages are
// subtracted later in milliseconds.
QDateTime localAt(int hour, int minute) { return QDateTime(QDate(2026, 3, 10), QTime(hour, minute)); }

TEST(ProbeRulesTest, RunsFallDueByTheirRules) {
  struct Case {
    const char* what;
    bool due;
    bool expected;
  };
  // Both moments are needed: a daily run 25 h old is due at 03:30 but not at 14:00, where only the
  // 31 h row is due.
  const QDateTime night = localAt(3, 30), day = localAt(14, 0);
  const qint64 n = night.toMSecsSinceEpoch(), d = day.toMSecsSinceEpoch();
  // Rows sit on both sides of each rule. For failures, the second time is the last failure run and
  // the third the latest run of another sort: 7 h since the former is enough, yet a run 30 min ago
  // (kHour / 2) still holds it back.
  const std::vector<Case> cases{
      {"daily, never run", ProbeSchedule::dailyDue(day, std::nullopt), true},
      {"daily, 25 h ago at night", ProbeSchedule::dailyDue(night, n - 25 * kHour), true},
      {"daily, 25 h ago by day", ProbeSchedule::dailyDue(day, d - 25 * kHour), false},
      {"daily, 31 h ago by day", ProbeSchedule::dailyDue(day, d - 31 * kHour), true},
      {"daily, 19 h ago at night", ProbeSchedule::dailyDue(night, n - 19 * kHour), false},
      {"daily, last run in the future", ProbeSchedule::dailyDue(night, n + 40 * kHour), false},
      {"quiet job, 21 h", ProbeSchedule::jobDue(day, d - 21 * kHour, true), true},
      {"other job, 21 h", ProbeSchedule::jobDue(day, d - 21 * kHour, false), false},
      {"other job, 30 h", ProbeSchedule::jobDue(day, d - 30 * kHour, false), true},
      {"job, never run", ProbeSchedule::jobDue(day, std::nullopt, false), true},
      {"failures 5 h after the last", ProbeSchedule::failuresDue(day, d - 5 * kHour, d - 5 * kHour), false},
      {"failures 7 h after, a daily run 30 min ago",
       ProbeSchedule::failuresDue(day, d - 7 * kHour, d - kHour / 2), false},
      {"failures 7 h after, nothing since", ProbeSchedule::failuresDue(day, d - 7 * kHour, d - 7 * kHour), true},
      {"failures, never run", ProbeSchedule::failuresDue(day, std::nullopt, std::nullopt), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.due, c.expected) << c.what;
}

TEST(ProbeRulesTest, OwnTargetsAndDetectionAnswers) {
  // Outer spaces and all trailing slashes go. The port stays in the address but not in the id.
  EXPECT_EQ(ownTarget(QStringLiteral(" https://api.example:8443/// ")),
            (NetTargetSpec{QStringLiteral("own:api.example"), QStringLiteral("https://api.example:8443"),
                           {QStringLiteral("https"), QStringLiteral("ws"), QStringLiteral("blob")},
                           QStringLiteral("/healthz"), QStringLiteral("/v1/netcheck/blob?size=65536")}));
  // Text without a usable host becomes the id whole, so the target still has a name.
  EXPECT_EQ(ownTarget(QStringLiteral("not a url")).id, QStringLiteral("own:not a url"));

  EXPECT_FALSE(decodeLinks(QString()));
  EXPECT_FALSE(decodeLinks(QStringLiteral("{broken")));
  EXPECT_FALSE(decodeLinks(QStringLiteral("[1]")));
  // Entries that are not text, here 7, and empty ones are skipped without spoiling the rest of the
  // list.
  const auto detect = decodeLinks(QStringLiteral("{\"blocks\":[\"udp_blocked\",7,\"\"]}"));
  // Must stop the test on failure, as the next line dereferences the result.
  ASSERT_TRUE(detect);
  EXPECT_EQ(detectClasses(*detect), QStringList{QStringLiteral("udp_blocked")});
  EXPECT_TRUE(detectClasses(*decodeLinks(QStringLiteral("{\"blocks\":\"udp\"}"))).isEmpty());
}

TEST(ProbeRulesTest, VerdictsLiveADayAndUnreadableOnesGo) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  NetVerdicts verdicts(prefs);
  const qint64 now = 1'800'000'000'000;
  const QStringList udp{QStringLiteral("udp_blocked")};

  // The third argument is when the verdict was made, and the present is given only on reading, so
  // ages are set without waiting.
  verdicts.record(QStringLiteral("wifi"), udp, now - 23 * kHour);
  EXPECT_EQ(verdicts.classes(QStringLiteral("wifi"), now), udp);
  verdicts.record(QStringLiteral("wifi"), udp, now - 25 * kHour);
  EXPECT_TRUE(verdicts.classes(QStringLiteral("wifi"), now).isEmpty());
  EXPECT_FALSE(prefs->contains(QStringLiteral("net_verdict:wifi"))) << "too old: removed";
  // Ten minutes ahead of the reader's clock is already enough to discard a verdict.
  verdicts.record(QStringLiteral("wifi"), udp, now + 10 * 60 * 1000);
  EXPECT_TRUE(verdicts.classes(QStringLiteral("wifi"), now).isEmpty());
  EXPECT_FALSE(prefs->contains(QStringLiteral("net_verdict:wifi"))) << "from the future: removed";

  verdicts.record(QStringLiteral("ethernet"), udp, now);
  // No read follows before the check, so recording an empty list itself must delete the verdict
  // stored just above.
  verdicts.record(QStringLiteral("ethernet"), {}, now);
  EXPECT_FALSE(prefs->contains(QStringLiteral("net_verdict:ethernet"))) << "nothing blocked: removed";

  for (const char* stored : {"not json", "{\"c\":[\"x\"]}", "{\"c\":\"x\",\"at\":1}"}) {
    // Written past the class, straight under its key, to plant text that record would not produce.
    prefs->setString(QStringLiteral("net_verdict:mobile"), QString::fromLatin1(stored));
    EXPECT_TRUE(verdicts.classes(QStringLiteral("mobile"), now).isEmpty()) << stored;
    EXPECT_FALSE(prefs->contains(QStringLiteral("net_verdict:mobile"))) << stored;
  }
  // A network without a name keeps no verdict: what is recorded under it cannot be read back.
  verdicts.record(QString(), udp, now);
  EXPECT_TRUE(verdicts.classes(QString(), now).isEmpty());
}

}  // namespace
}  // namespace orlind::app
