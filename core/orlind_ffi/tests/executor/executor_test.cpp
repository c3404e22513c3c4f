// The call pool keeps its size and its order; the asynchronous runtime runs any
// number of calls at once.
#include "call/executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orlind::ffi {
namespace {

using namespace std::chrono_literals;

TEST(WorkQueue, AFixedQueueRunsItsTasksInOrderOnItsOwnWorkers) {
  WorkQueue queue(1);
  std::mutex m;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i)
    queue.push([&, i] {
      std::lock_guard lock(m);
      order.push_back(i);
    });
  ASSERT_TRUE(queue.wait_idle(10s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(queue.threads(), 1u);
}

TEST(WorkQueue, AnElasticQueueRunsEveryWaitingTaskAtOnce) {
  // Each task waits until all of them have started: with a fixed worker count
  // below the number of tasks they could never all start.
  constexpr int kTasks = 6;
  WorkQueue queue(2, true);
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  int all_met = 0;
  for (int i = 0; i < kTasks; ++i)
    queue.push([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, 10s, [&] { return started == kTasks; })) ++all_met;
    });
  ASSERT_TRUE(queue.wait_idle(20s));
  EXPECT_EQ(all_met, kTasks);
  EXPECT_EQ(queue.threads(), static_cast<unsigned>(kTasks));

  // Idle workers are taken again before another one starts.
  for (int i = 0; i < 3; ++i) queue.push([] {});
  ASSERT_TRUE(queue.wait_idle(10s));
  EXPECT_EQ(queue.threads(), static_cast<unsigned>(kTasks));
}

}  // namespace
}  // namespace orlind::ffi
