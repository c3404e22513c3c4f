// The transfer worker's pacing rules: back-off after network errors, chunk lengths and time
// budgets from the measured rate, the stall cap, and the throttle of progress events.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine_fakes.h"
#include "messenger/features/transfers/loop.h"
#include "messenger/features/transfers/worker.h"
#include "store/tables.h"

namespace orlind::messenger::test {
namespace {

using namespace std::chrono_literals;
using transfers::TransferError;
using transfers::Worker;
namespace oc = transfers::outcome;

class WorkerRules : public EngineTest {
 protected:
  void SetUp() override {
    shared = make_shared_state();
    shared->listen([this](Event e) {
      if (auto* p = std::get_if<events::TransferProgress>(&e)) progress.push_back(*p);
    });
  }
  store::TransferRow row(std::int64_t n = 7) {
    store::TransferRow r;
    r.n = n;
    r.message_id = "m" + std::to_string(n);
    r.job.peer_user_id = "peer";
    r.job.size = 100;
    r.job.offset = 25;
    return r;
  }
  std::vector<events::TransferProgress> progress;
};

TEST_F(WorkerRules, NetworkErrorsBackOffDoublingToAMinuteAndPauseTheRow) {
  Worker w(*shared, *media, true);
  const auto r = row();
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 8; ++i) {
    auto o = w.on_error(r, TransferError::network("reset"));
    ASSERT_TRUE(std::holds_alternative<oc::Wait>(o));
    waits.push_back(std::get<oc::Wait>(o).delay);
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s}));
  EXPECT_TRUE(w.in_recheck(r.n));
  EXPECT_EQ(shared->transfer_progress().at(r.message_id, true)->state,
            store::TransferState::paused);
  // Paused events are forced: every one goes out.
  EXPECT_EQ(progress.size(), 8u);
  EXPECT_DOUBLE_EQ(progress.back().progress, 0.25);

  EXPECT_EQ(std::get<oc::Wait>(w.on_error(r, TransferError::retry(0))).delay, 1s);
  EXPECT_TRUE(std::holds_alternative<oc::SignedOut>(
      w.on_error(r, TransferError::of(TransferError::Kind::Unauthorized))));
  w.forget(r.n);
  EXPECT_EQ(w.errors(r.n), 0u);
  EXPECT_FALSE(w.in_recheck(r.n));
}

TEST_F(WorkerRules, ChunkLengthsAndBudgetsFollowTheRateAndTheNetwork) {
  Worker w(*shared, *media, true);
  struct Case {
    std::uint8_t network;
    std::optional<double> rate;
    std::uint64_t len;
    std::chrono::milliseconds budget;
  } cases[] = {
      {2, std::nullopt, 262144, 18000ms},  // 10 s + 256 KiB at 32 KiB/s
      {3, std::nullopt, 262144, 18000ms},
      {2, 10'000'000, 8388608, 12517ms},  // 10 s + 3 x 8 MiB / 10 MB/s
      {3, 10'000'000, 2097152, 10629ms},
      {2, 20'000, 131072, 29661ms},  // never below 128 KiB
      {2, 1.0, 131072, 14000ms},     // 1 B/s counts as unmeasured: 10 + 4 s
  };
  for (const auto& c : cases) {
    media->exchange_network(c.network);
    media->forget_rates();
    if (c.rate) media->note_chunk(true, 1'000'000, std::chrono::duration<double>(1e6 / *c.rate));
    EXPECT_EQ(w.chunk_len(), c.len) << int(c.network) << " " << c.rate.value_or(0);
    EXPECT_EQ(w.chunk_opts(c.len).timeout, c.budget) << int(c.network) << " " << c.rate.value_or(0);
  }
  EXPECT_EQ(w.chunk_opts(8388608).timeout, 120s);  // cut at two minutes
}

TEST_F(WorkerRules, StallsShrinkTheCapWhichFullChunksGrowAgain) {
  Worker w(*shared, *media, false);
  media->exchange_network(2);
  const auto r = row();
  ASSERT_TRUE(std::holds_alternative<oc::Wait>(w.on_stall(r, 262144)));
  EXPECT_EQ(w.cap()->bytes, 65536u);
  EXPECT_TRUE(w.chunk_opts(1000).close_connection);
  EXPECT_EQ(w.chunk_len(), 65536u);
  w.on_stall(r, 65536);
  EXPECT_EQ(w.cap()->bytes, 32768u);
  w.on_stall(r, 32768);
  EXPECT_EQ(w.cap()->bytes, 16384u);
  // At the smallest cap a stall is a network error.
  auto o = w.on_stall(r, 16384);
  ASSERT_TRUE(std::holds_alternative<oc::Wait>(o));
  EXPECT_EQ(std::get<oc::Wait>(o).delay, 1s);
  EXPECT_EQ(w.errors(r.n), 1u);

  for (std::uint64_t expected : {32768u, 65536u, 131072u}) {
    for (int i = 0; i < 8; ++i) w.chunk_went_through();
    ASSERT_TRUE(w.cap());
    EXPECT_EQ(w.cap()->bytes, expected);
  }
  for (int i = 0; i < 8; ++i) w.chunk_went_through();
  EXPECT_FALSE(w.cap());

  // A cap belongs to its network: it does not hold on another, and a counted chunk there
  // drops it for good.
  w.on_stall(r, 262144);
  media->exchange_network(3);
  EXPECT_FALSE(w.chunk_opts(1000).close_connection);
  w.chunk_went_through();
  media->exchange_network(2);
  EXPECT_FALSE(w.cap());
}

TEST_F(WorkerRules, UnforcedProgressIsThrottledPerMessage) {
  Worker w(*shared, *media, false);
  w.emit("a", "p", store::TransferState::running, 0.1, false);
  w.emit("a", "p", store::TransferState::running, 0.2, false);  // within 150 ms: dropped
  w.emit("b", "p", store::TransferState::running, 0.2, false);  // another message
  w.emit("a", "p", store::TransferState::paused, 0.2, true);    // forced
  clock.advance(149ms);
  w.emit("a", "p", store::TransferState::running, 0.3, false);  // forced one delays it too
  clock.advance(1ms);
  w.emit("a", "p", store::TransferState::running, 0.4, false);
  std::vector<double> seen;
  for (const auto& p : progress) seen.push_back(p.progress);
  EXPECT_EQ(seen, (std::vector<double>{0.1, 0.2, 0.2, 0.4}));
}

// The transfer thread on a row that was running until the device moved to a network the row
// may not use, or lost the network altogether: the row waits, and shows paused rather than
// running meanwhile.
TEST_F(WorkerRules, AWifiOnlyRowCutOffByAnotherNetworkShowsPaused) {
  const struct {
    const char* what;
    bool wifi_only;
    media::Network network;
  } cases[] = {
      {"Wi-Fi only, moved to mobile data", true, media::Network::mobile},
      {"Wi-Fi only, no network", true, media::Network::none},
      {"any network, no network", false, media::Network::none},
  };
  std::int64_t n = 7;
  for (const auto& c : cases) {
    shared = make_shared_state();
    store::TransferRow r = row(n++);
    r.upload = true;
    r.wifi_only = c.wifi_only;
    r.transfer_class = 5;
    r.job.path = "/media/" + r.message_id;
    ASSERT_TRUE(store::transfers(*shared->db()).put(r).value()) << c.what;
    shared->transfer_progress().set(r.message_id, true, store::TransferState::running, 0.25);
    media->exchange_network(static_cast<std::uint8_t>(c.network));

    std::mutex m;
    std::condition_variable cv;
    std::vector<events::TransferProgress> seen;
    shared->listen([&](Event e) {
      if (auto* p = std::get_if<events::TransferProgress>(&e)) {
        std::lock_guard lock(m);
        seen.push_back(*p);
        cv.notify_all();
      }
    });
    auto [tx, rx] = util::channel<Command>();
    {
      std::jthread loop([&, tx = std::move(tx)](std::stop_token stop) mutable {
        transfers::run(*shared, *media, std::move(tx), true, stop);
      });
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return !seen.empty(); })) << c.what;
      lock.unlock();
      loop.request_stop();
      media->notify();
    }
    ASSERT_EQ(seen.size(), 1u) << c.what;
    EXPECT_EQ(seen[0].message_id, r.message_id) << c.what;
    EXPECT_EQ(seen[0].state, static_cast<std::uint8_t>(store::TransferState::paused)) << c.what;
    EXPECT_DOUBLE_EQ(seen[0].progress, 0.25) << c.what;
    EXPECT_EQ(shared->transfer_progress().at(r.message_id, true)->state,
              store::TransferState::paused)
        << c.what;
  }
}

}  // namespace
}  // namespace orlind::messenger::test
