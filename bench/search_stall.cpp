// Whether a long search stalls the app's interface thread. The synchronous functions read
// the store under its lock on the caller's thread and must answer within a frame (16 ms).
// Measured: the latency of such a read (the lock, then one meta value) alone, while a
// search over 100,000 messages runs on another thread (it scans on a connection of its
// own), and, as the yardstick, while the same scan runs on the store's own connection
// under its lock. Each case reports its mean and worst latency in microseconds and its
// mean as a ratio of the read alone in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "messenger/base/shared.h"
#include "messenger/pipelines/chat_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/thread.h"

namespace {

using orlind::messenger::Shared;
using orlind::store::Store;
using orlind::store::StoredMessage;

constexpr int kMessages = 100000;
constexpr int kChats = 100;

// One profile with 100,000 messages over 100 chats, built once for every case.
Shared& profile() {
  static const orlind::test_support::TempDir folder("orlind-bench-search");
  static std::unique_ptr<Shared> shared = [] {
    const std::vector<std::uint8_t> key(32, 9);
    auto store = Store::open(folder.file("profile.db"), key);
    if (!store) std::abort();
    auto done = store->atomically([](Store& st) -> std::expected<void, orlind::store::StoreError> {
      for (int i = 0; i < kMessages; ++i) {
        StoredMessage m;
        m.id = "msg-" + std::to_string(1000000 + i);
        m.peer = "@peer-" + std::to_string(i % kChats);
        m.sent_at = 1'700'000'000'000 + i;
        m.text = "A message of ordinary length, about as long as most of them are, number " +
                 std::to_string(i);
        if (auto r = orlind::store::messages(st).insert(m); !r) return std::unexpected(r.error());
      }
      return {};
    });
    if (!done) std::abort();
    orlind::messenger::MessengerConfig config;
    config.user_id = "@me";
    config.device_id = 1;
    return orlind::test_support::context(std::move(config), std::move(*store));
  }();
  return *shared;
}

// What a synchronous function does on the interface thread: take the lock, read a value.
void sync_read(Shared& shared) {
  auto db = shared.db();
  auto v = db->meta("read_receipts");
  benchmark::DoNotOptimize(v);
}

// A search that finds nothing reads every message.
void search_everything(Shared& shared) {
  auto r = orlind::messenger::search_messages(shared, "a word nobody wrote", std::nullopt, 50);
  benchmark::DoNotOptimize(r);
}

// The yardstick: the same scan on the store's own connection, under its lock.
void locked_scan(Shared& shared) {
  auto db = shared.db();
  std::size_t kept = 0;
  auto r = orlind::store::messages(*db).scan(std::nullopt, [&](StoredMessage&& m) {
    if (m.text.find("a word nobody wrote") != std::string::npos) ++kept;
    return std::expected<bool, orlind::store::StoreError>(true);
  });
  benchmark::DoNotOptimize(r);
  benchmark::DoNotOptimize(kept);
}

double alone_mean_us = 0;

template <class Background>
void measure(benchmark::State& state, Background background, bool baseline) {
  Shared& shared = profile();
  std::atomic<std::uint64_t> passes{0};
  std::optional<orlind::util::Thread> worker;
  if (background) {
    auto spawned = orlind::util::spawn("bench-search", [&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        background(shared);
        passes.fetch_add(1);
        // A breath between passes, or an unfair lock could starve the measured caller
        // behind a scan that re-takes it at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    if (!spawned) {
      state.SkipWithError("cannot start the search thread");
      return;
    }
    worker.emplace(std::move(*spawned));
  }
  double total_us = 0, worst_us = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    sync_read(shared);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    total_us += us;
    worst_us = std::max(worst_us, us);
    ++calls;
  }
  if (worker) {
    worker->request_stop();
    (void)worker->join();
  }
  const double mean = calls ? total_us / static_cast<double>(calls) : 0;
  if (baseline) alone_mean_us = mean;
  state.counters["mean_us"] = mean;
  state.counters["worst_us"] = worst_us;
  state.counters["searches"] = static_cast<double>(passes.load());
  if (alone_mean_us > 0) state.counters["x_alone"] = mean / alone_mean_us;
}

void BM_SyncReadAlone(benchmark::State& state) {
  measure(state, static_cast<void (*)(Shared&)>(nullptr), true);
}

void BM_SyncReadDuringSearch(benchmark::State& state) {
  measure(state, search_everything, false);
}

void BM_SyncReadDuringLockedScan(benchmark::State& state) {
  measure(state, locked_scan, false);
}

}  // namespace

// Fixed wall time per case so that each overlaps several whole searches.
BENCHMARK(BM_SyncReadAlone)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SyncReadDuringSearch)->MinTime(4.0)->UseRealTime();
BENCHMARK(BM_SyncReadDuringLockedScan)->MinTime(4.0)->UseRealTime();

BENCHMARK_MAIN();
