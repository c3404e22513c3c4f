/*
 * Checks how the history of secretary calls is written and read back, cut to its limits and summed
 * up by period. Most tests give made-up records and a fixed "now" straight to the functions; the
 * last one goes through the notifier, where reading, pruning and storing meet. Times are local
 * because the periods follow the local calendar day. Pruned lists run from oldest to newest, while
 * the statistics give the newest first.
 */
#include "secretary_call/call_history.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "assistant/assistant_print.h"
#include "shell/shared_preferences.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Leaves the caller, name and purpose unset, so a test built on it depends only on the time and
// the verdict.
SecretaryCallRecord record(const QDateTime& at, CallVerdict v = CallVerdict::Normal) {
  SecretaryCallRecord r;
  r.at = at;
  r.verdict = v;
  return r;
}

TEST(CallHistoryCodecTest, ReadsWhatItWritesAndDropsBadEntries) {
  SecretaryCallRecord r = record(local(2026, 12, 29, 10, 15, 0), CallVerdict::Urgent);
  r.from = u"+4915112345678"_qs;
  r.why = u"the \"roof\" leaks"_qs;
  r.category = CallCategory::Personal;
  r.decision = CallDecision::PutThrough;
  r.seconds = 42;
  const QString text = encodeCallHistory({r});
  // The number is taken from the record, because the milliseconds of a local time depend on the
  // machine's time zone. The missing name is left out of the text.
  EXPECT_EQ(
      text,
      u"[{\"at\":"_qs + QString::number(r.at.toMSecsSinceEpoch()) +
          uR"(,"from":"+4915112345678","why":"the \"roof\" leaks","v":"urgent","c":"personal","d":"putThrough","s":42}])"_qs);
  const auto back = decodeCallHistory(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].at, r.at);
  EXPECT_EQ(back[0].from, r.from);
  EXPECT_FALSE(back[0].name.has_value());
  EXPECT_EQ(back[0].why, r.why);
  EXPECT_EQ(back[0].verdict, CallVerdict::Urgent);
  EXPECT_EQ(back[0].category, CallCategory::Personal);
  EXPECT_EQ(back[0].decision, CallDecision::PutThrough);
  EXPECT_EQ(back[0].seconds, 42);

  // The last two are valid JSON but not lists: a single record without its brackets, and a string
  // that merely contains "[]".
  for (const char* bad : {"", "{]", "{\"at\":1,\"v\":\"spam\"}", "\"[]\""}) {
    EXPECT_TRUE(decodeCallHistory(QString::fromUtf8(bad)).empty()) << bad;
  }
  // An entry needs a whole number in range for its time and a verdict in exact lower case, so the
  // first six are dropped. The last one stays: its bad category, decision and seconds fall back to
  // defaults, and its blank number counts as none.
  const auto mixed = decodeCallHistory(QString::fromUtf8(
      R"([{"at":1,"v":"Spam"}, {"at":"1","v":"spam"}, {"at":1.5,"v":"spam"}, {"at":1e300,"v":"spam"},)"
      R"( {"v":"spam"}, 7, {"at":1000,"v":"spam","c":"aliens","d":7,"s":12.5,"from":"   ","name":" Ann "}])"));
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].at.toMSecsSinceEpoch(), 1000);
  EXPECT_EQ(mixed[0].category, CallCategory::Unknown);
  EXPECT_EQ(mixed[0].decision, CallDecision::Message);
  EXPECT_EQ(mixed[0].seconds, 0);
  EXPECT_FALSE(mixed[0].from.has_value());
  EXPECT_EQ(mixed[0].name, u" Ann "_qs);  // kept as written
}

TEST(CallHistoryTest, PruneKeepsNinetyDaysAndTheNewest500) {
  const QDateTime now = local(2026, 12, 29, 12, 0, 0);
  const QDateTime edge = now.addSecs(-kCallHistoryKeptSeconds);
  // The limit itself is already too old: the record exactly on it goes, the one a second later
  // stays. The input is out of order, so the result also shows the sorting.
  auto kept = pruneCallHistory({record(now), record(edge), record(edge.addSecs(1))}, now);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].at, edge.addSecs(1));  // oldest first
  EXPECT_EQ(kept[1].at, now);

  std::vector<SecretaryCallRecord> many;
  // From now back to 500 seconds ago, all well within the ninety days, so only the count can
  // remove one; it takes the oldest.
  for (int i = 0; i < 501; ++i) many.push_back(record(now.addSecs(-i)));
  kept = pruneCallHistory(many, now);
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.front().at, now.addSecs(-499));
  EXPECT_EQ(kept.back().at, now);
}

TEST(CallHistoryTest, PeriodsFollowTheLocalCalendarDay) {
  const QDateTime now = local(2026, 12, 29, 15, 30, 0);
  const QDateTime midnight = local(2026, 12, 29, 0, 0, 0);
  const struct {
    QDateTime at;
    bool today, yesterday, week, month;
  } cases[] = {
      {midnight, true, false, true, true},
      {midnight.addSecs(-1), false, true, true, true},
      {local(2026, 12, 29, 23, 59, 59), true, false, true, true},
      {local(2026, 12, 30, 0, 0, 0), false, false, false, false},
      {local(2026, 12, 23, 0, 0, 0), false, false, true, true},
      {local(2026, 12, 22, 23, 59, 59), false, false, false, true},
      {local(2026, 11, 30, 0, 0, 0), false, false, false, true},
      {local(2026, 11, 29, 23, 59, 59), false, false, false, false},
  };
  for (const auto& c : cases) {
    // One record at a time, so each size is 1 or 0 and answers for that moment alone.
    const std::vector<SecretaryCallRecord> one{record(c.at)};
    EXPECT_EQ(callStats(one, CallPeriod::Today, now).records.size(), c.today ? 1u : 0u)
        << c.at.toString();
    EXPECT_EQ(callStats(one, CallPeriod::Yesterday, now).records.size(), c.yesterday ? 1u : 0u)
        << c.at.toString();
    EXPECT_EQ(callStats(one, CallPeriod::Week, now).records.size(), c.week ? 1u : 0u)
        << c.at.toString();
    EXPECT_EQ(callStats(one, CallPeriod::Month, now).records.size(), c.month ? 1u : 0u)
        << c.at.toString();
  }
}

TEST(CallHistoryTest, StatsCountVerdictsAndPutUrgentFirst) {
  const QDateTime now = local(2026, 12, 29, 15, 0, 0);
  const std::vector<SecretaryCallRecord> records{record(now.addSecs(-600), CallVerdict::Important),
                                                 record(now.addSecs(-500), CallVerdict::Urgent),
                                                 record(now.addSecs(-400), CallVerdict::Spam),
                                                 record(now.addSecs(-300), CallVerdict::Important),
                                                 record(now.addSecs(-200), CallVerdict::Urgent),
                                                 record(now.addSecs(-100), CallVerdict::Normal),
                                                 record(now.addDays(-3), CallVerdict::Urgent)};
  // The urgent call of three days ago falls outside today, which leaves 6 of the 7 records and 2
  // urgent ones.
  const CallStats s = callStats(records, CallPeriod::Today, now);
  ASSERT_EQ(s.records.size(), 6u);
  EXPECT_EQ(s.records.front().at, now.addSecs(-100));  // newest first
  EXPECT_EQ((std::array{s.urgent, s.important, s.normal, s.spam}), (std::array{2, 2, 1, 1}));
  // Both urgent calls come first and then both important ones, newest first within each group; the
  // ordinary and spam calls are left out.
  const auto first = s.importantFirst();
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].at, now.addSecs(-200));
  EXPECT_EQ(first[1].at, now.addSecs(-500));
  EXPECT_EQ(first[2].at, now.addSecs(-300));
  EXPECT_EQ(first[3].at, now.addSecs(-600));

  const CallStats none = callStats(records, CallPeriod::Yesterday, now);
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(none.urgent + none.important + none.normal + none.spam, 0);
}

TEST(CallHistoryTest, NotifierPrunesOnLoadAndStoresEachAdd) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  QDateTime now = local(2026, 12, 29, 12, 0, 0);
  SecretaryClock clock([&] { return now; });
  // The older record is a day past the ninety days and must be gone as soon as the notifier has
  // loaded.
  prefs->setString(callHistoryPreferenceKey(),
                   encodeCallHistory({record(now.addDays(-91)), record(now.addDays(-1))}));
  SecretaryCallHistoryNotifier n(prefs, clock);
  ASSERT_EQ(n.records().size(), 1u);
  n.add(record(now, CallVerdict::Spam));
  // A second notifier over the same preferences sees the new call, so add has stored it and not
  // just kept it in memory.
  EXPECT_EQ(SecretaryCallHistoryNotifier(prefs, clock).records().size(), 2u);
  n.clear();
  EXPECT_TRUE(n.records().empty());
  EXPECT_FALSE(prefs->contains(callHistoryPreferenceKey()));
}

}  // namespace
}  // namespace orlind::app
