#include "util/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "util/reply.h"

namespace orlind::util {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderThenDisconnectsWhenLastSenderGoes) {
  auto [tx, rx] = channel<int>();
  {
    Sender<int> second = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(second.send(2));
  }
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.try_recv(), 2);
  // Queued values are drained before the disconnect shows.
  EXPECT_EQ(rx.recv(), std::unexpected(RecvError::disconnected));
  EXPECT_EQ(rx.recv_for(1h), std::unexpected(RecvError::disconnected));
  // an unbounded wait must not overflow the deadline
  EXPECT_EQ(rx.recv_for(std::chrono::nanoseconds::max()), std::unexpected(RecvError::disconnected));
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::disconnected));
}

TEST(Channel, DeadlineWithNothingQueued) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::empty));
  // A deadline already past returns at once.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s),
            std::unexpected(RecvError::timeout));
  EXPECT_EQ(rx.recv_for(0ms), std::unexpected(RecvError::timeout));
  tx.send(7);
  // A queued value wins over a deadline that has passed.
  EXPECT_EQ(rx.recv_for(0ms), 7);
}

TEST(Channel, BlockedReceiverWakesOnValueAndOnDisconnect) {
  auto [tx, rx] = channel<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    tx.send(5);
    // dropping the only sender ends the channel
  });
  EXPECT_EQ(rx.recv_for(60s), 5);
  EXPECT_EQ(rx.recv_for(60s), std::unexpected(RecvError::disconnected));
  t.join();
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = channel<std::unique_ptr<int>>();
  EXPECT_TRUE(tx.connected());
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.connected());
  EXPECT_FALSE(tx.send(std::make_unique<int>(1)));
}

TEST(Channel, ManySendersAllValuesArriveOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, tx] {
      for (int i = 0; i < kPerThread; ++i) tx.send(t * kPerThread + i);
    });
  }
  { auto gone = std::move(tx); }
  std::set<int> seen;
  std::vector<int> last(kThreads, -1);
  while (auto v = rx.recv_for(60s)) {
    EXPECT_TRUE(seen.insert(*v).second);
    // each sender's values keep their order
    EXPECT_GT(*v % kPerThread, last[*v / kPerThread]);
    last[*v / kPerThread] = *v % kPerThread;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(Channel, QueuedValueHoldingASenderDoesNotKeepChannelAlive) {
  auto [tx, rx] = channel<int>();
  auto [mtx, mrx] = channel<Sender<int>>();
  mtx.send(std::move(tx));
  // Dropping the outer receiver drops the queued Sender<int> too.
  { auto gone = std::move(mrx); }
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::disconnected));
}

TEST(Reply, ValueTimeoutAndLostReply) {
  {
    auto [tx, rx] = reply_channel<std::string>();
    EXPECT_TRUE(tx.pending());
    EXPECT_TRUE(tx.send("ok"));
    EXPECT_FALSE(tx.send("twice"));
    EXPECT_EQ(rx.wait_for(60s), "ok");
  }
  {
    auto [tx, rx] = reply_channel<int>();
    EXPECT_EQ(rx.wait_for(0ms), std::unexpected(RecvError::timeout));
    EXPECT_EQ(rx.try_get(), std::unexpected(RecvError::empty));
    { auto gone = std::move(tx); }
    // The answering side went away without a reply: the asker stops waiting at once.
    EXPECT_EQ(rx.wait_for(1h), std::unexpected(RecvError::disconnected));
  }
  {
    auto [tx, rx] = reply_channel<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.pending());
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(Channel, NoticeRunsAfterEverySendWithTheValueQueued) {
  auto [tx, rx] = channel<int>();
  std::vector<std::size_t> queued_at_notice;
  auto* r = &rx;
  rx.set_notice([&] {
    // The value is already there for the receiver the notice wakes.
    auto got = r->try_recv();
    queued_at_notice.push_back(got ? 1 : 0);
  });
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  rx.set_notice({});
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(queued_at_notice, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(rx.try_recv(), 3);
  int late = 0;
  rx.set_notice([&] { ++late; });
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(4));  // no receiver: neither queued nor noticed
  EXPECT_EQ(late, 0);
}

TEST(Reply, AnsweredFromAnotherThread) {
  auto [cmd_tx, cmd_rx] = channel<ReplySender<int>>();
  std::thread engine([rx = std::move(cmd_rx)]() mutable {
    int n = 0;
    while (auto reply = rx.recv()) reply->send(++n);
  });
  for (int i = 1; i <= 3; ++i) {
    auto [tx, rx] = reply_channel<int>();
    cmd_tx.send(std::move(tx));
    EXPECT_EQ(rx.wait_for(60s), i);
  }
  { auto gone = std::move(cmd_tx); }
  engine.join();
}

}  // namespace
}  // namespace orlind::util
