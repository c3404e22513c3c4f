// How the program ends on a termination signal: the app's farewells first, then the quit.

#include "graceful_quit.h"

#include <gtest/gtest.h>

#include <QTest>
#include <csignal>

#include "shell/quit_farewells.h"

namespace orlind::host {
namespace {

// One farewell keeps its answer back and the other answers at once, so a test decides when the
// last answer arrives.
struct Quitting {
  // Declared before `quit`, so destroyed after it: `quit` is built on these farewells and its
  // callback writes `quits`.
  app::QuitFarewells farewells;
  std::vector<std::function<void()>> pending;  // the farewells' answers, not yet given
  int asked = 0;
  int quits = 0;
  std::unique_ptr<GracefulQuit> quit;

  // The callbacks hold `this`, so the object must stay where it was built.
  explicit Quitting(int limitMs) {
    farewells.add([this](std::function<void()> said) {
      ++asked;
      pending.push_back(std::move(said));
    });
    farewells.add([this](std::function<void()> said) {
      ++asked;
      said();  // one that has nothing to say answers at once
    });
    quit = std::make_unique<GracefulQuit>(
        farewells, [this] { ++quits; }, limitMs);
    EXPECT_TRUE(quit->takeSignals());
  }
};

TEST(GracefulQuitTest, ATerminationSignalSaysTheFarewellsBeforeItQuits) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // The limit of a minute is far beyond the waits of 5 s, so a quit seen here cannot come from
    // the limit.
    Quitting q(60'000);
    ASSERT_EQ(::raise(signal), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.asked == 2; }, 5'000));
    EXPECT_EQ(q.quits, 0) << "the quit waits for the farewell still under way";
    q.pending.front()();
    // No event loop runs between the answer and this check: the last answer itself must call the
    // quit.
    EXPECT_EQ(q.quits, 1);
    q.quit->request();
    EXPECT_EQ(q.quits, 1) << "quits once";
  }
}

TEST(GracefulQuitTest, AFarewellThatNeverAnswersHoldsTheQuitOnlySoLong) {
  Quitting q(50);
  q.quit->request();
  EXPECT_EQ(q.asked, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return q.quits == 1; }, 5'000));
  // An answer that comes after the limit must not quit a second time.
  q.pending.front()();
  EXPECT_EQ(q.quits, 1);
}

TEST(GracefulQuitTest, ASecondSignalQuitsAtOnce) {
  Quitting q(60'000);
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return q.asked == 2; }, 5'000));
  // The first farewell is still unanswered and the limit far off, so only this signal can bring
  // the quit.
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return q.quits == 1; }, 5'000));
  q.pending.front()();
  EXPECT_EQ(q.quits, 1);
}

}  // namespace
}  // namespace orlind::host
