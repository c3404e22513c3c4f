// Calls through the call interface's real ABI beside what they cannot do
// without: a pool call (decode on the caller's thread, one hop to a pool
// worker, the body, the frame posted back) against a bare hop to a worker
// thread that copies a frame of the same size back; and a synchronous call
// against copying its argument and answer buffers. The ratio of each pair is
// what the dispatcher, the codec and the guard cost.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
struct OrlindByteMessage {
  const std::uint8_t* data;
  std::int32_t length;
  void* peer;
  void (*release)(void* peer);
};
struct SyncResultBuffer {
  std::uint8_t* data;
  std::int32_t length;
};
void core_dispatch(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t, std::int32_t);
SyncResultBuffer core_dispatch_sync(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t);
std::uint8_t* core_buffer_new(std::int32_t);
void core_answer_free(std::uint8_t*, std::int32_t);
void core_register_post_function(bool (*)(std::int64_t, OrlindByteMessage*));
}

namespace {

// One answer at a time: the benchmark waits for each before the next call.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::uint8_t> frame;
  bool full = false;

  void put(const std::uint8_t* data, std::size_t n) {
    std::lock_guard lock(mutex);
    frame.assign(data, data + n);
    full = true;
    arrived.notify_one();
  }
  std::size_t take() {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return full; });
    full = false;
    return frame.size();
  }
};
Mailbox mailbox;

bool post(std::int64_t, OrlindByteMessage* m) {
  mailbox.put(m->data, static_cast<std::size_t>(m->length));
  m->release(m->peer);
  return true;
}

std::uint8_t* text_args(std::string_view text, std::int32_t& length) {
  length = static_cast<std::int32_t>(4 + text.size());
  auto* buffer = core_buffer_new(length);
  auto n = static_cast<std::int32_t>(text.size());
  std::memcpy(buffer, &n, 4);
  std::memcpy(buffer + 4, text.data(), text.size());
  return buffer;
}

// 207 (probe_voice_note) has no body yet: it answers a plain error frame at
// once, so the figure is the call machinery's own.
void pool_call(benchmark::State& state) {
  core_register_post_function(&post);
  std::int64_t port = 1;
  for (auto _ : state) {
    std::int32_t length;
    auto* args = text_args("/tmp/voice.ogg", length);
    core_dispatch(207, port++, args, length, length);
    benchmark::DoNotOptimize(mailbox.take());
  }
}
BENCHMARK(pool_call)->UseRealTime();

// The same trip without the interface: queue a task to a worker that copies a
// frame of the answer's size back.
void bare_queue_hop(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::deque<std::function<void()>> queue;
  std::jthread worker([&](std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (wake.wait(lock, stop, [&] { return !queue.empty(); })) {
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  });
  std::vector<std::uint8_t> frame(48, 1);
  for (auto _ : state) {
    std::vector<std::uint8_t> args(18, 2);
    {
      std::lock_guard lock(mutex);
      queue.emplace_back([&, args = std::move(args)] { mailbox.put(frame.data(), frame.size()); });
    }
    wake.notify_one();
    benchmark::DoNotOptimize(mailbox.take());
  }
}
BENCHMARK(bare_queue_hop)->UseRealTime();

void sync_call(benchmark::State& state) {
  for (auto _ : state) {
    std::int32_t length;
    auto* args = text_args("g:0123456789abcdef0123456789abcdef", length);
    auto answer = core_dispatch_sync(201, args, length, length);
    benchmark::DoNotOptimize(answer.data[0]);
    core_answer_free(answer.data, answer.length);
  }
}
BENCHMARK(sync_call);

// What a synchronous call must do anyway: the argument buffer and a copy of the
// two-byte answer frame.
void bare_frame_copy(benchmark::State& state) {
  for (auto _ : state) {
    std::int32_t length;
    auto* args = text_args("g:0123456789abcdef0123456789abcdef", length);
    std::uint8_t frame[2] = {0, args[4] == 'g'};
    auto* answer = static_cast<std::uint8_t*>(std::malloc(sizeof frame));
    std::memcpy(answer, frame, sizeof frame);
    benchmark::DoNotOptimize(answer[1]);
    std::free(args);
    std::free(answer);
  }
}
BENCHMARK(bare_frame_copy);

}  // namespace

BENCHMARK_MAIN();
