// Handle pools: ids per type, counting, wrap-around, and objects that outlive
// their release while a call still holds them.

#include "handles/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "call/function.h"

namespace orlind::ffi {
namespace {

// Checks the handle pool by counting live objects: each Tracked raises a counter owned by the test
// when built and lowers it when destroyed. Comparing that counter with the pool's answers
// separates an id that has stopped working from an object that is really gone. The first tests use
// pools of their own, so their ids are predictable; those that go through Borrowed use the pool
// from pool_of, where an id is only known from insert.
struct Tracked {
  explicit Tracked(std::atomic<int>& alive) : alive(alive) { ++alive; }
  ~Tracked() { --alive; }
  std::atomic<int>& alive;
};
struct Other {};

// Releasing id 1 destroys its object, yet the next insert gives 2, so a stale 1 cannot reach the
// newer object.
TEST(HandlePool, IdsStartAtOneForEachTypeAndAreNotReusedBeforeTheWrap) {
  std::atomic<int> alive{0};
  HandlePool<Tracked> tracked;
  HandlePool<Other> other;
  EXPECT_EQ(tracked.insert(std::make_shared<Tracked>(alive)), 1u);
  EXPECT_EQ(other.insert(std::make_shared<Other>()), 1u);
  EXPECT_TRUE(tracked.release(1));
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(tracked.insert(std::make_shared<Tracked>(alive)), 2u);
  EXPECT_EQ(other.insert(std::make_shared<Other>()), 2u);
}

TEST(HandlePool, CountsReferencesAndRefusesIdsThatAreNotLive) {
  std::atomic<int> alive{0};
  HandlePool<Tracked> pool;
  auto id = pool.insert(std::make_shared<Tracked>(alive));
  EXPECT_TRUE(pool.retain(id));
  // Insert itself counts as one reference, so one retain makes 2 and it takes two releases to
  // destroy the object.
  EXPECT_EQ(pool.count(id), 2);
  EXPECT_TRUE(pool.release(id));
  EXPECT_TRUE(pool.release(id));
  EXPECT_EQ(pool.count(id), std::nullopt);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(pool.retain(id));
  EXPECT_FALSE(pool.release(id));
  EXPECT_FALSE(pool.retain(0));
  EXPECT_EQ(pool.lookup(id), nullptr);
}

TEST(HandlePool, WrapsAfterTheLastIdAndRefusesAnIdStillInUse) {
  std::atomic<int> alive{0};
  HandlePool<Tracked> pool;
  auto first = pool.insert(std::make_shared<Tracked>(alive));
  pool.set_next_id_for_test(last_handle_id);
  EXPECT_EQ(pool.insert(std::make_shared<Tracked>(alive)), last_handle_id);
  // The refused insert still uses up its turn: the counter moves past 1, which is why the next
  // insert gets 2.
  EXPECT_THROW(pool.insert(std::make_shared<Tracked>(alive)), HandleClash);  // id 1 is still live
  EXPECT_EQ(pool.count(first), 1);
  EXPECT_EQ(pool.insert(std::make_shared<Tracked>(alive)), 2u);
  // Three objects remain, under ids 1, last_handle_id and 2; the refused one was destroyed.
  EXPECT_EQ(alive, 3);
}

TEST(HandlePool, AnObjectReleasedDuringACallLivesUntilTheCallEnds) {
  std::atomic<int> alive{0};
  auto& pool = pool_of<Tracked>();
  auto id = pool.insert(std::make_shared<Tracked>(alive));
  // The count goes from 1 to 2 here and back to 1 at the release inside the block; the end of
  // Borrowed gives up the last one.
  pool.retain(id);  // the app's reference for the call
  {
    Borrowed<Tracked> borrowed;
    borrowed.attach(id, pool.lookup(id));
    borrowed.lock();
    pool.release(id);  // the app drops its own reference meanwhile
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(&borrowed->alive, &alive);
  }
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(pool.lookup(id), nullptr);
}

TEST(HandlePool, ConcurrentCallsAndRetainsKeepTheCountExact) {
  std::atomic<int> alive{0};
  auto& pool = pool_of<Tracked>();
  auto id = pool.insert(std::make_shared<Tracked>(alive));
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(pool.retain(id));
        Borrowed<Tracked> borrowed;
        borrowed.attach(id, pool.lookup(id));
        borrowed.lock();
      }
    });
  }
  // Destroying a jthread joins it, so the count is read after all 16,000 retains (8 threads of
  // 2,000) have been paired with the end of a Borrowed.
  threads.clear();
  EXPECT_EQ(pool.count(id), 1);
  EXPECT_EQ(alive, 1);
  pool.release(id);
  EXPECT_EQ(alive, 0);
}

// Ids start at 1 for each type, but creation numbers come from one sequence, so handles of
// different types can be ordered by age.
TEST(HandlePool, CreationNumbersGrowAcrossTypes) {
  HandleWrapper<Other> a(std::make_shared<Other>());
  HandleWrapper<int> b(std::make_shared<int>(1));
  EXPECT_LT(a.creation, b.creation);
}

}  // namespace
}  // namespace orlind::ffi
