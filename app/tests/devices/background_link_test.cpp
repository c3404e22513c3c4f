/*
 * Drives a BackgroundLink through backgrounding, pushes and connection events on a hand-advanced
 * clock, and checks when it parks the connection and what it reports. The Link fixture gives the
 * object callbacks that read and write the fixture's own fields, so a test sets a field, advances
 * the clock, then reads parks, the log and the sink's calls. No real time has to pass, which makes
 * exact limits such as 59,999 ms against 60,000 ms testable.
 */
#include <gtest/gtest.h>

#include "data/devices/background_link.h"

namespace orlind::app {
namespace {

class RecordingSink : public DrainSink {
 public:
  void drained(qint64 ms, bool ok, bool retry, std::function<void(bool)> done) override {
    calls.push_back({ms, ok, retry});
    // Answers inside the call, after recording it, so the link's reaction to the answer has run
    // before drained() returns.
    done(answer);
  }
  struct Call {
    qint64 ms;
    bool ok, retry;
  };
  std::vector<Call> calls;
  bool answer = false;
};

struct Link {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  bool connected = true;
  // False lets the connection close, true holds it, and an empty value stands for a question that
  // failed.
  std::optional<bool> hold = false;
  std::vector<bool> parks;
  std::vector<std::pair<QString, QVariantMap>> log;
  std::function<void(std::optional<bool>)> heldAnswer;  // set while a hold question waits
  bool answerAtOnce = true;
  // Declared last so that it is built after the fields its callbacks use and destroyed before
  // them.
  BackgroundLink link{
      {[this] { return connected; }, [this](bool p, auto done) { parks.push_back(p); done(); }},
      [this](auto done) {
        if (answerAtOnce) {
          done(hold);
        } else {
          heldAnswer = done;
        }
      },
      sink, clock, [this](const QString& e, const QVariantMap& f) { log.emplace_back(e, f); }};
  QStringList events() const {
    QStringList out;
    for (const auto& [e, f] : log) out << e;
    return out;
  }
};

MessagingEvent event(MessagingEvent::Kind kind, bool connected = false) {
  MessagingEvent e;
  e.kind = kind;
  e.connected = connected;
  return e;
}

TEST(BackgroundLink, ParksAfterTheIdleTimeAndUnparksInTheForeground) {
  Link t;
  t.link.onBackground();
  t.link.onBackground();  // twice: one timer
  t.clock->advance(59'999);
  EXPECT_TRUE(t.parks.empty());
  t.clock->advance(1);
  EXPECT_EQ(t.parks, std::vector<bool>{true});
  ASSERT_EQ(t.events(), QStringList{"bg_close"});
  EXPECT_EQ(t.log[0].second["why"].toString(), "timer");
  EXPECT_EQ(t.log[0].second["after_s"].toLongLong(), 60);
  EXPECT_EQ(t.clock->pending(), 0u);
  t.link.onForeground();
  EXPECT_EQ(t.parks, (std::vector<bool>{true, false}));
}

TEST(BackgroundLink, HeldConnectionRetriesEveryMinute) {
  Link t;
  t.hold = true;
  t.link.onBackground();
  // Spans three one-minute periods: a held connection must leave the timer armed again, not end
  // the attempts after the first answer.
  t.clock->advance(180'000);
  EXPECT_TRUE(t.parks.empty());
  EXPECT_TRUE(t.link.closeArmed());
  t.hold = std::nullopt;  // a failing hold question holds too
  t.clock->advance(60'000);
  EXPECT_TRUE(t.parks.empty());
  t.hold = false;
  t.clock->advance(60'000);
  EXPECT_EQ(t.parks, std::vector<bool>{true});
}

TEST(BackgroundLink, PushDrainEndsOnCatchUpThenParksAfterGrace) {
  Link t;
  t.link.onBackground();
  t.clock->advance(60'000);
  ASSERT_TRUE(t.link.parked());
  t.link.onPush();
  EXPECT_FALSE(t.link.parked());
  t.clock->advance(100'000);
  t.link.onPush();  // no extension
  t.link.onEvent(event(MessagingEvent::Kind::CaughtUp));
  ASSERT_EQ(t.sink->calls.size(), 1u);
  // Counted from the first push at 60,000 ms to the catch-up at 160,000 ms; a second push that
  // restarted the window would give 0.
  EXPECT_EQ(t.sink->calls[0].ms, 100'000);
  EXPECT_TRUE(t.sink->calls[0].ok);
  EXPECT_FALSE(t.sink->calls[0].retry);
  t.clock->advance(2'000);
  // The push cleared parked() without a call to park with false, so two true entries follow each
  // other.
  EXPECT_EQ(t.parks, (std::vector<bool>{true, true}));
  EXPECT_EQ(t.log.back().second["why"].toString(), "drained");

  // A caught-up without a window does nothing.
  t.link.onEvent(event(MessagingEvent::Kind::CaughtUp));
  EXPECT_EQ(t.sink->calls.size(), 1u);
}

TEST(BackgroundLink, FailedDrainsAskForARetryOnlyInTheBackground) {
  Link t;
  t.link.onPush();  // in the foreground
  t.clock->advance(180'000);
  ASSERT_EQ(t.sink->calls.size(), 1u);
  EXPECT_FALSE(t.sink->calls[0].ok);
  EXPECT_FALSE(t.sink->calls[0].retry);
  EXPECT_TRUE(t.parks.empty());  // nothing parks in the foreground

  t.connected = false;
  t.sink->answer = true;
  t.link.onBackground();
  t.link.onPush();
  // Shorter than the 60,000 ms idle time, so this park comes from the failed drain and not from
  // the idle timer.
  t.clock->advance(45'000);
  ASSERT_EQ(t.sink->calls.size(), 2u);
  EXPECT_TRUE(t.sink->calls[1].retry);
  EXPECT_TRUE(t.events().contains("retry_sched"));
  EXPECT_EQ(t.parks, std::vector<bool>{true});
  EXPECT_EQ(t.log.back().second["why"].toString(), "offline");
}

TEST(BackgroundLink, APushDuringTheHoldQuestionKeepsTheConnection) {
  Link t;
  t.answerAtOnce = false;
  t.link.onBackground();
  t.clock->advance(60'000);
  ASSERT_TRUE(t.heldAnswer);
  t.link.onPush();
  // False would normally allow parking, but the push arrived after the question was asked, so this
  // late answer must no longer count.
  t.heldAnswer(false);
  EXPECT_TRUE(t.parks.empty());
  EXPECT_FALSE(t.link.parked());
}

TEST(BackgroundLink, ReconnectWhileParkedArmsTheTimerAgainAndDisposeStopsAll) {
  Link t;
  t.link.onBackground();
  t.clock->advance(60'000);
  ASSERT_TRUE(t.link.parked());
  t.link.onEvent(event(MessagingEvent::Kind::ConnectionChanged, true));
  EXPECT_FALSE(t.link.parked());
  EXPECT_TRUE(t.link.closeArmed());
  t.link.onPush();
  t.link.dispose();
  EXPECT_EQ(t.clock->pending(), 0u);
  t.link.onPush();
  // Well past the 180,000 ms within which an unanswered drain fails, so a window that survived
  // dispose() would have reached the sink.
  t.clock->advance(600'000);
  EXPECT_TRUE(t.sink->calls.empty());
}

}  // namespace
}  // namespace orlind::app
