#include "util/crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orlind::util {
namespace {

// Waits for the stop only: nothing but the crew's stop ends it.
void until_stopped(std::stop_token stop, std::atomic<int>& ended) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait(lock, stop, [] { return false; });
  ++ended;
}

TEST(Crew, StopRaisesEveryTokenJoinsAllAndRefusesMore) {
  std::atomic<int> ended{0};
  Crew crew;
  ASSERT_TRUE(crew.spawn("orlind-a", [&](std::stop_token s) { until_stopped(s, ended); }));
  ASSERT_TRUE(crew.spawn("orlind-b", [&](std::stop_token s) { until_stopped(s, ended); }));
  auto handed = spawn("orlind-c", [&](std::stop_token s) { until_stopped(s, ended); });
  ASSERT_TRUE(handed);
  ASSERT_TRUE(crew.take(*handed));
  EXPECT_FALSE(handed->joinable());
  EXPECT_EQ(crew.size(), 3u);
  crew.stop_and_join();
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(crew.size(), 0u);
  EXPECT_TRUE(crew.stopped());

  EXPECT_FALSE(crew.spawn("orlind-late", [](std::stop_token) {}));
  auto late = spawn("orlind-late", [&](std::stop_token s) { until_stopped(s, ended); });
  ASSERT_TRUE(late);
  EXPECT_FALSE(crew.take(*late));  // stays with its caller, whose handle stops and joins it
  EXPECT_TRUE(late->joinable());
}

}  // namespace
}  // namespace orlind::util
