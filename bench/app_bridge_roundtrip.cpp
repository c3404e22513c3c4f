// The app's bridge to the core, measured from the UI thread: a normal call
// (arguments into a core buffer, the pool, the answer posted back and handed
// to the UI thread), a sync call, and stream items posted from a core thread
// to a receiver on the UI thread. The baselines are bare Qt queued calls doing
// the same hops, so each ratio is what the bridge adds to the event loop.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bridge/core_loader.h"
#include "bridge/runtime/binding.h"
#include "bridge/runtime/call.h"
#include "bridge/runtime/ports.h"

namespace orlind::app::bridge {
namespace {

constexpr std::int32_t kInitApp = 199;  // a pool call without arguments or result
constexpr std::int32_t kCoreVersion = 187;

void spinUntil(const std::atomic<bool>& done) {
  while (!done.load(std::memory_order_acquire))
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A worker thread's event loop, the stand-in for the core's pool.
struct Worker {
  QThread thread;
  QObject object;
  Worker() {
    object.moveToThread(&thread);
    thread.start();
  }
  ~Worker() {
    thread.quit();
    thread.wait();
  }
};

void BM_QueuedHopThereAndBack(benchmark::State& state) {
  Worker worker;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(
        &worker.object,
        [&done] {
          QMetaObject::invokeMethod(
              qApp, [&done] { done.store(true, std::memory_order_release); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    spinUntil(done);
  }
}
BENCHMARK(BM_QueuedHopThereAndBack);

void BM_NormalCall(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> done{false};
    auto p = normalCall<Unit, NoError>(kInitApp, {});
    p.then(qApp, [&done](const auto&) { done.store(true, std::memory_order_release); });
    spinUntil(done);
  }
}
BENCHMARK(BM_NormalCall);

void BM_SyncCall(benchmark::State& state) {
  for (auto _ : state) {
    auto version = syncCall<QString, NoError>(kCoreVersion, {});
    benchmark::DoNotOptimize(version);
  }
}
BENCHMARK(BM_SyncCall);

// Items per second from a producer thread to a receiver on the UI thread.
constexpr int kBatch = 1000;

void BM_QueuedItemsToReceiver(benchmark::State& state) {
  for (auto _ : state) {
    int received = 0;
    std::atomic<bool> done{false};
    QObject receiver;
    std::thread producer([&] {
      for (int i = 0; i < kBatch; ++i) {
        QByteArray item(64, 'x');
        QMetaObject::invokeMethod(
            &receiver,
            [&, item] {
              benchmark::DoNotOptimize(item.size());
              if (++received == kBatch) done.store(true, std::memory_order_release);
            },
            Qt::QueuedConnection);
      }
    });
    spinUntil(done);
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_QueuedItemsToReceiver);

struct Item {
  QByteArray bytes;
};
void releaseItem(void* peer) {
  delete static_cast<Item*>(peer);
}

void BM_PortItemsToReceiver(benchmark::State& state) {
  for (auto _ : state) {
    int received = 0;
    std::atomic<bool> done{false};
    auto port = runtime::openPort(
        [&](QByteArrayView bytes) {
          benchmark::DoNotOptimize(bytes.size());
          if (++received == kBatch) done.store(true, std::memory_order_release);
        },
        false);
    const auto number = port->number();
    std::thread producer([number] {
      for (int i = 0; i < kBatch; ++i) {
        auto* item = new Item{QByteArray(64, 'x')};
        OrlindAppByteMessage m{reinterpret_cast<const std::uint8_t*>(item->bytes.constData()),
                               static_cast<std::int32_t>(item->bytes.size()), item, &releaseItem};
        runtime::postFromCore(number, &m);
      }
    });
    spinUntil(done);
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PortItemsToReceiver);

}  // namespace
}  // namespace orlind::app::bridge

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qputenv("ORLIND_CORE_DIR", ORLIND_FFI_DIR);
  auto loaded = orlind::app::bridge::ensureCore();
  if (!loaded.wait(30000) || !loaded.result()->has_value()) {
    std::fprintf(stderr, "the core library did not load\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
