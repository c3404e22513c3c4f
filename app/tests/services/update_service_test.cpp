// The app update's app-wide parts over fakes: the server's demand as the repository's
// events raise and lower it, and the scheduler's timers on a clock the test moves.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_providers.h"
#include "harness/qt_harness.h"
#include "harness/session_scope.h"
#include "harness/test_profile.h"
#include "updates/update_service.h"

namespace orlind::app {
namespace {

class UpdateServiceTest : public ::testing::Test {
 protected:
  // The preferences live in a temporary folder. Both this file and the shared state behind it,
  // dropped in TearDown, would otherwise carry stored check times from one test into the next.
  void SetUp() override { prefs = orlind::testing::openTestPreferences(dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }

  // Fills in the shared defaults first and runs `tune` last, so a test can replace any of them
  // before the parts are moved into the notifier. The callbacks capture the fixture and, through
  // `tune`, locals of the test, so the notifier must not outlive the test body.
  std::unique_ptr<AppUpdateNotifier> notifier(const std::function<void(AppUpdateNotifier::Parts&)>& tune) {
    AppUpdateNotifier::Parts p;
    p.prefs = prefs;
    p.key = QStringLiteral("a-key");
    // The scheduler tests run their timers on this same clock, so a stored check time and the
    // timers compared with it move together.
    p.nowMs = [this] { return clock->now().toMSecsSinceEpoch(); };
    // Flattens a log call to one string, the kind followed by each field as name=value, for
    // example "update step=server_demand required=true". The expectations compare whole strings,
    // so the order of the fields counts.
    p.log = [this](const QString& kind, const ConnLogFields& fields) {
      QStringList line{kind};
      for (const auto& [k, v] : fields) line << k + u'=' + v.toString();
      logged << line.join(u' ');
    };
    tune(p);
    return std::make_unique<AppUpdateNotifier>(std::move(p));
  }
  static MessagingEvent demand(bool required) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ServerUpdateDemand;
    e.required = required;
    return e;
  }
  static MessagingEvent connection(bool up) {
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ConnectionChanged;
    e.connected = up;
    return e;
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  QStringList logged;
};

TEST_F(UpdateServiceTest, TheServersDemandRisesStartsTheUpdateOnlyWhenStrongerAndFallsWithTheConnection) {
  MessagingRepositoryHolder holder([] { return std::make_unique<FakeMessagingRepository>(); });
  orlind::testing::SessionScope ports(holder);
  int started = 0;
  auto updates = notifier([&](AppUpdateNotifier::Parts& p) {
    // The desktop setup's path, so a start can be seen; it fetches nothing without bases.
    p.windowsSelfUpdate = true;
    p.downloader = std::make_shared<ApkDownloader>();
    // Counts the starts and answers at once with no data, so each start ends without a download.
    p.get = [&](const QUrl&, qsizetype, std::function<void(std::optional<QByteArray>)> done) {
      ++started;
      done(std::nullopt);
    };
    p.bases = [] { return QStringList{"https://127.0.0.1:1"}; };
  });
  ServerUpdateDemandNotifier demandHolder(ports.session(), *updates);
  auto send = [&](const MessagingEvent& e) {
    emit ports.session().events().event(e);
    return demandHolder.demand();
  };
  struct Step {
    MessagingEvent event;
    UpdateDemand after;
    bool starts;
  };
  // Each row builds on the demand left by the one before. Soft to hard starts the update again,
  // while hard to soft lowers the demand without a start. A connection that comes up with no drop
  // before it keeps the demand, and so does the drop itself; the demand clears when the connection
  // is back after the drop.
  const std::vector<Step> steps{
      {demand(false), UpdateDemand::soft, true},   {demand(true), UpdateDemand::hard, true},
      {demand(false), UpdateDemand::soft, false},  {connection(true), UpdateDemand::soft, false},
      {demand(true), UpdateDemand::hard, true},    {connection(false), UpdateDemand::hard, false},
      {connection(true), UpdateDemand::none, false},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    const int before = started;
    logged.clear();
    EXPECT_EQ(send(s.event), s.after);
    // For a row without a start the condition holds at once, so time is spent waiting only where a
    // start is due.
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !s.starts || started > before; }));
    EXPECT_EQ(started > before, s.starts);
    EXPECT_EQ(logged.filter("step=server_demand").size(), s.starts ? 1 : 0);
  }
  // The last row is the reconnect, and the log was cleared just before it: clearing a demand
  // writes no line of any kind.
  EXPECT_TRUE(logged.isEmpty());
  // Raises the demand again after the reconnect cleared it, so that the rebuild below has one to
  // drop.
  send(demand(true));
  EXPECT_TRUE(logged.contains("update step=server_demand required=true"));
  // Another account's repository starts without a demand.
  holder.rebuild();
  EXPECT_EQ(demandHolder.demand(), UpdateDemand::none);

  // This desktop has no update path of its own: a start answers false.
  auto none = notifier([](AppUpdateNotifier::Parts&) {});
  ServerUpdateDemandNotifier plain(ports.session(), *none);
  EXPECT_FALSE(plain.startUpdate("button"));
}

TEST_F(UpdateServiceTest, TheRouteCarrierCheckRunsLateOnTimersAndResumesAtMostOnceADay) {
  MessagingRepositoryHolder holder([] { return std::make_unique<FakeMessagingRepository>(); });
  orlind::testing::SessionScope ports(holder);
  QList<QStringList> fetched;
  auto updates = notifier([&](AppUpdateNotifier::Parts& p) {
    // Updates are unsupported here and the key is present, the combination that turns the carrier
    // check on.
    p.routeCarrier = routeCarrierCheck(appUpdateSupported(false, false, p.key), p.key);
    p.bases = [] { return QStringList{"https://a.example/ ", "https://b.example"}; };
    // Every fetch fails, yet later triggers stay quiet for a day: the time of a check is stored
    // whatever its outcome.
    p.through = [&](const QStringList& bases, std::function<void(ThroughAnswer)> done) {
      fetched << bases;
      // Before sign-in the core is not loaded: the failure is ignored.
      done(std::unexpected(QStringLiteral("core not loaded")));
    };
  });
  ASSERT_TRUE(updates->routeCarrier());
  ServerUpdateDemandNotifier demandHolder(ports.session(), *updates);
  {
    // The inner block ends the scheduler's life before the clock is asked for its pending timers.
    AppUpdateScheduler scheduler(*updates, demandHolder, clock);
    scheduler.resumed();
    ASSERT_EQ(fetched.size(), 1) << "a return to the foreground checks at once";
    // The first base was given with a slash and a space at its end; both are trimmed before the
    // fetch.
    EXPECT_EQ(fetched[0], (QStringList{"https://a.example", "https://b.example"}));
    clock->advance(AppUpdateScheduler::kFirstCheckMs);
    for (int i = 0; i < 5; ++i) scheduler.resumed();
    clock->advance(AppUpdateScheduler::kEveryMs * 3);  // 18 hours
    EXPECT_EQ(fetched.size(), 1) << "the stored time keeps every trigger of the day quiet";
    clock->advance(AppUpdateScheduler::kEveryMs);
    EXPECT_EQ(fetched.size(), 2) << "the 6-hour timer checks again after a day";
    EXPECT_TRUE(prefs->contains("route_carrier_last_check"));
    // A time in the future (the clock moved back) makes the check due.
    prefs->setInt("route_carrier_last_check", clock->now().toMSecsSinceEpoch() + 1000);
    // The stored time is now 1000 ms ahead, so the time since the last check is negative. Compared
    // plainly with a day it would look recent and keep the check quiet.
    scheduler.resumed();
    EXPECT_EQ(fetched.size(), 3);
    // Neither the phone's checks nor its silent installs run here.
    EXPECT_FALSE(prefs->contains("update_last_check"));
    EXPECT_TRUE(logged.isEmpty());
  }
  EXPECT_EQ(clock->pending(), 0u) << "a discarded scheduler leaves no timer";
}

TEST_F(UpdateServiceTest, WhereUpdatesAreSupportedTheSchedulerChecksAndInstallsOnItsTimesAndWhenHidden) {
  MessagingRepositoryHolder holder([] { return std::make_unique<FakeMessagingRepository>(); });
  orlind::testing::SessionScope ports(holder);
  auto updates = notifier([&](AppUpdateNotifier::Parts& p) { p.supported = true; });
  ServerUpdateDemandNotifier demandHolder(ports.session(), *updates);
  AppUpdateScheduler scheduler(*updates, demandHolder, clock);
  EXPECT_EQ(logged, QStringList{"update step=scheduled"});
  // Returns the start lines logged since the last call and empties the whole log, so each
  // expectation sees just its own stretch of time.
  auto steps = [&] {
    QStringList out = logged.filter("step=start");
    logged.clear();
    return out;
  };
  clock->advance(AppUpdateScheduler::kFirstInstallMs);
  EXPECT_EQ(steps(), QStringList{"update step=start trigger=start"});
  scheduler.hidden();
  scheduler.hidden();
  EXPECT_EQ(steps(), QStringList{"update step=start trigger=hide"}) << "the second hiding is within 30 minutes";
  clock->advance(30 * 60 * 1000);
  // Exactly 30 minutes have passed since the hiding that started an install, which is already
  // enough for the next one.
  scheduler.hidden();
  EXPECT_EQ(steps(), QStringList{"update step=start trigger=hide"});
  // Six hours may bring other start lines too, so this looks for the timer's line among them
  // instead of comparing the whole list.
  clock->advance(AppUpdateScheduler::kEveryMs);
  EXPECT_TRUE(steps().contains("update step=start trigger=timer"));
  // The desktop's own facts: no update in place, the carrier check instead.
  EXPECT_FALSE(appUpdateSupported(false, false, "key"));
  // A true second argument rules updates out even with a key, and a key of blanks counts as no
  // key.
  EXPECT_FALSE(appUpdateSupported(true, true, "key"));
  EXPECT_FALSE(appUpdateSupported(true, false, " "));
  EXPECT_TRUE(appUpdateSupported(true, false, "key"));
  EXPECT_FALSE(routeCarrierCheck(false, ""));
}

}  // namespace
}  // namespace orlind::app
