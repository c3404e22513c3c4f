#include "util/clock.h"

#include <gtest/gtest.h>

namespace orlind::util {
namespace {

using namespace std::chrono_literals;

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(1'000);
  const Clock& c = clock;
  MonoTime m0 = c.monotonic();
  BootTime b0 = c.boot();
  EXPECT_EQ(c.wall_ms(), 1'000);

  clock.advance(1500ms);
  EXPECT_EQ(c.monotonic() - m0, 1500ms);
  EXPECT_EQ(c.boot() - b0, 1500ms);
  EXPECT_EQ(c.wall_ms(), 2'500);

  // a suspend: boot and wall time go on, monotonic time does not
  clock.sleep(10s);
  EXPECT_EQ(c.monotonic() - m0, 1500ms);
  EXPECT_EQ(c.boot() - b0, 11500ms);
  EXPECT_EQ(c.wall_ms(), 12'500);

  clock.set_wall_ms(-1);
  EXPECT_EQ(c.wall_ms(), -1);
  EXPECT_EQ(c.monotonic() - m0, 1500ms);
}

TEST(Clock, SystemClocksAreSane) {
  const Clock& c = system_clock();
  EXPECT_GT(c.wall_ms(), 1'600'000'000'000);  // after 2020
  MonoTime m = c.monotonic();
  BootTime b = c.boot();
  EXPECT_GE(c.monotonic(), m);
  EXPECT_GE(c.boot(), b);
  // time spent suspended only adds to the boot clock
  EXPECT_GE(b.time_since_epoch().count(), 0);
}

}  // namespace
}  // namespace orlind::util
