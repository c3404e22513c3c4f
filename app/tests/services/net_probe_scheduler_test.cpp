// When the network probe is started: not at all signed out or switched off, after
// the connection stayed down, from background jobs, and from the app's own timers
// only while no background job carries the daily runs. Times are shortened here.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "net_probe/net_probe_scheduler.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;

// Background jobs that remember what they were told.
struct RecordingJobs : ProbeJobs {
  std::function<void(const QString&)> handler;
  bool carry = false;
  int scheduled = 0, cancelled = 0, handlers = 0;
  void setJobHandler(std::function<void(const QString&)> h) override {
    handler = std::move(h);
    ++handlers;
  }
  bridge::Pending<bool, bridge::NoError> scheduleJobs() override {
    ++scheduled;
    return bridge::Pending<bool, bridge::NoError>::ready(carry);
  }
  void cancelJobs() override { ++cancelled; }
};

void spin(std::chrono::milliseconds d) {
  QDeadlineTimer deadline(d);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Runs {
  QStringList seen;
  NetProbeScheduler::Run fn() {
    return [this](ProbeTrigger t, std::optional<QString> job, std::optional<NetworkType> n) {
      seen << QString(t == ProbeTrigger::daily ? "daily" : "failures") + (job ? " " + *job : "") +
                  (n ? QString(" net%1").arg(int(*n)) : "");
    };
  }
};

NetProbeScheduler::Parts parts(RecordingJobs& jobs, Runs& runs, bool connected = true) {
  NetProbeScheduler::Parts p;
  p.signedIn = true;
  p.connected = connected;
  p.jobs = &jobs;
  p.network = [] { return std::optional<NetworkType>(NetworkType::Wifi); };
  p.run = runs.fn();
  p.times = {300ms, 40ms, 100ms};
  return p;
}

TEST(NetProbeSchedulerTest, SignedOutOrSwitchedOffCancelsTheJobsAndRunsNothing) {
  for (const bool signedIn : {false, true}) {
    RecordingJobs jobs;
    Runs runs;
    auto p = parts(jobs, runs, false);
    p.signedIn = signedIn;
    p.enabled = !signedIn;  // one of the two is always missing
    {
      NetProbeScheduler s(p);
      EXPECT_FALSE(s.active());
      spin(250ms);
    }
    EXPECT_EQ(jobs.cancelled, 1);
    EXPECT_EQ(jobs.scheduled + jobs.handlers, 0);
    EXPECT_TRUE(runs.seen.isEmpty()) << runs.seen.join(", ").toStdString();
  }
}

TEST(NetProbeSchedulerTest, TheAppsOwnTimersRunOnlyWithoutBackgroundJobs) {
  {
    RecordingJobs jobs;
    Runs runs;
    NetProbeScheduler s(parts(jobs, runs));
    spin(260ms);  // the first timer, then the periodic one
    EXPECT_GE(runs.seen.count("daily"), 2);
    EXPECT_EQ(runs.seen.count(), runs.seen.count("daily"));
    EXPECT_FALSE(s.jobsCarryDaily());
  }
  RecordingJobs jobs;
  jobs.carry = true;
  Runs runs;
  {
    NetProbeScheduler s(parts(jobs, runs));
    spin(150ms);
    EXPECT_TRUE(s.jobsCarryDaily());
    EXPECT_TRUE(runs.seen.isEmpty());
    ASSERT_TRUE(jobs.handler);
    jobs.handler("quiet");
    EXPECT_EQ(runs.seen, QStringList{"daily quiet net1"});
  }
  EXPECT_FALSE(jobs.handler) << "disposing removes the job handler";
}

TEST(NetProbeSchedulerTest, AConnectionDownLongEnoughRunsTheFailureProbe) {
  RecordingJobs jobs;
  jobs.carry = true;  // keeps the daily timers quiet
  Runs runs;
  NetProbeScheduler s(parts(jobs, runs, false));
  spin(100ms);
  s.connectionChanged(true);  // back up before the time: nothing
  spin(400ms);
  EXPECT_TRUE(runs.seen.isEmpty());
  s.connectionChanged(false);
  spin(150ms);
  s.connectionChanged(false);  // a repeated down starts the wait again
  spin(200ms);
  EXPECT_TRUE(runs.seen.isEmpty());
  spin(300ms);
  EXPECT_EQ(runs.seen, QStringList{"failures"});
}

}  // namespace
}  // namespace orlind::app
