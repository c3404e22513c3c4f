#include "util/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "util/channel.h"

namespace orlind::util {
namespace {

using namespace std::chrono_literals;

std::string os_name_of_self() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

TEST(Thread, NamesAreCutForTheOsAndKeptWhole) {
  auto [tx, rx] = channel<std::pair<std::string, std::string>>();
  auto t = spawn("orlind-messenger-worker", [tx] {
    tx.send({os_name_of_self(), current_thread_name()});
  });
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name(), "orlind-messenger-worker");
  auto names = rx.recv_for(60s);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->first, "orlind-messenge");
  EXPECT_EQ(names->second, "orlind-messenger-worker");
  EXPECT_TRUE(t->join());
}

TEST(Thread, OsNameNeverSplitsACharacter) {
  EXPECT_EQ(os_thread_name("short"), "short");
  EXPECT_EQ(os_thread_name("exactly-15-byte"), "exactly-15-byte");
  // 14 ASCII bytes then a two-byte character: the character does not fit.
  EXPECT_EQ(os_thread_name("orlind-history\xC3\xA9"), "orlind-history");
  EXPECT_EQ(os_thread_name("orlind-histor\xC3\xA9x"), "orlind-histor\xC3\xA9");
}

TEST(Thread, ThrowingBodyIsCaughtAndReported) {
  auto t = spawn("orlind-boom", [] { throw std::runtime_error("worker failed"); });
  ASSERT_TRUE(t);
  auto joined = t->join();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message, "worker failed");

  auto u = spawn("orlind-boom2", [] { throw 42; });
  ASSERT_TRUE(u);
  auto joined2 = u->join();
  ASSERT_FALSE(joined2);
  EXPECT_EQ(joined2.error().message, "unknown exception");
  // still here: the process survived both
  EXPECT_FALSE(u->joinable());
  EXPECT_FALSE(u->join());
}

TEST(Thread, DroppedHandleStopsTheBodyAndJoinsIt) {
  std::atomic<bool> ended{false};
  {
    auto t = spawn("orlind-stoppable", [&ended](std::stop_token stop) {
      // Waits for the stop the dropped handle raises, not for a time.
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      ended = true;
    });
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->finished());
  }
  EXPECT_TRUE(ended.load());

  // Replacing a handle stops and joins the thread it held.
  std::atomic<int> stops{0};
  auto body = [&stops](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, stop, [] { return false; });
    ++stops;
  };
  auto a = spawn("orlind-first", body);
  ASSERT_TRUE(a);
  *a = std::move(*spawn("orlind-second", body));
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(a->request_stop());
  EXPECT_TRUE(a->join());
  EXPECT_EQ(stops.load(), 2);
  EXPECT_TRUE(a->finished());
}

}  // namespace
}  // namespace orlind::util
