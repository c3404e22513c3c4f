// Answers and the end of the app's runtime: once the last shutdown callback has
// returned, no post runs and none starts.

#include "call/post.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orlind::ffi {
namespace {

using namespace std::chrono_literals;

struct Stage {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;        // a post is inside the posting function
  bool let_go = false;         // the posting function may return
  bool waiting = false;        // the shutdown waits for the running post
  bool returned = false;       // the shutdown callback has returned
  bool returned_early = true;  // it had returned while the post still ran

  void reset() {
    std::lock_guard lock(mutex);
    entered = let_go = waiting = returned = false;
    returned_early = true;
  }
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, pred);
  }
  void set(bool Stage::*flag) {
    std::lock_guard lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
};
Stage stage;

bool blocking_post(std::int64_t, OrlindByteMessage* message) {
  {
    std::unique_lock lock(stage.mutex);
    stage.entered = true;
    stage.changed.notify_all();
    stage.changed.wait_for(lock, 10s, [] { return stage.let_go; });
    stage.returned_early = stage.returned;
  }
  message->release(message->peer);
  return true;
}

TEST(Shutdown, TheLastCallbackReturnsOnlyAfterARunningPost) {
  stage.reset();
  register_post_function(&blocking_post);
  set_shutdown_wait_hook_for_test([] { stage.set(&Stage::waiting); });
  auto shutdown = shutdown_callback();
  std::thread answering([] { post_frame(1, {0}); });
  EXPECT_TRUE(stage.wait([] { return stage.entered; }));
  std::thread ending([&] {
    shutdown();
    stage.set(&Stage::returned);
  });
  EXPECT_TRUE(stage.wait([] { return stage.waiting || stage.returned; }));
  EXPECT_TRUE(stage.waiting);
  stage.set(&Stage::let_go);
  answering.join();
  ending.join();
  EXPECT_FALSE(stage.returned_early);
  set_shutdown_wait_hook_for_test(nullptr);
}

int posts = 0;
void (*own_shutdown)() = nullptr;
// The runtime ends while it takes an answer, from inside its posting function.
bool ending_post(std::int64_t, OrlindByteMessage* message) {
  ++posts;
  if (own_shutdown != nullptr) std::exchange(own_shutdown, nullptr)();
  message->release(message->peer);
  return true;
}

TEST(Shutdown, AfterTheLastCallbackFramesAreDiscardedUntilARuntimeRegistersAgain) {
  posts = 0;
  register_post_function(&ending_post);
  own_shutdown = shutdown_callback();
  post_frame(2, {0});  // ends the runtime from inside the post: no wait for itself
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(own_shutdown, nullptr);
  post_frame(3, {0});
  EXPECT_EQ(posts, 1);
  register_post_function(&ending_post);
  post_frame(4, {0});
  EXPECT_EQ(posts, 2);
}

}  // namespace
}  // namespace orlind::ffi
