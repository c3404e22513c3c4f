// Opening and closing the messenger handle.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "engine_fakes.h"
#include "messenger/messenger_parts.h"

namespace orlind::messenger::test {
namespace {

class MessengerTest : public EngineTest {
 protected:
  std::unique_ptr<Messenger> start(Timings timings = {}) {
    auto state = make_shared_state(timings);
    EngineParts parts;
    parts.dialer = dialer;  // every dial fails; the engine waits on the real channel
    auto m = MessengerParts::start(state, account::DeviceCrypto::create(kUser, kDevice), parts);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
  }
};

TEST_F(MessengerTest, CloseTwiceIsHarmless) {
  auto m = start();
  EXPECT_FALSE(m->closed());
  m->close();
  EXPECT_TRUE(m->closed());
  EXPECT_TRUE(MessengerParts::shared(*m)->stop.load());
  m->close();
  EXPECT_FALSE(m->post(commands::Wake{}));
  auto turn = m->turn_credentials();
  ASSERT_FALSE(turn.has_value());
  EXPECT_EQ(turn.error().text(), "messenger is closed");
}

TEST_F(MessengerTest, CloseWithAStuckWorkerReturns) {
  Timings timings;
  timings.close_worker_wait = std::chrono::milliseconds(50);
  auto m = start(timings);
  // Owned by the worker too: it may outlive this test's frame.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> finished{false};
  };
  auto gate = std::make_shared<Gate>();
  ASSERT_TRUE(m->add_worker("stuck", [gate] {
                 std::unique_lock lock(gate->mutex);
                 gate->cv.wait(lock, [&] { return gate->release; });
                 gate->finished = true;
               }).has_value());
  ASSERT_TRUE(m->add_worker("quick", [] {}).has_value());
  m->close();  // returns although the worker still waits
  EXPECT_FALSE(gate->finished.load());
  {
    std::lock_guard lock(gate->mutex);
    gate->release = true;
  }
  gate->cv.notify_all();
}

TEST_F(MessengerTest, TurnRequestWhileOfflineIsRefusedAtOnce) {
  auto m = start();
  auto turn = m->turn_credentials();
  ASSERT_FALSE(turn.has_value());
  EXPECT_EQ(turn.error().text(), "network error: not connected");
  m->close();
}

}  // namespace
}  // namespace orlind::messenger::test
