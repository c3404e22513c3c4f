#include "call/executor.h"

#include <sched.h>

namespace orlind::ffi {

WorkQueue::WorkQueue(unsigned threads, bool elastic) : elastic_(elastic) {
  if (threads == 0) threads = 1;
  std::lock_guard lock(mutex_);
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

WorkQueue::~WorkQueue() {
  std::vector<std::jthread> workers;
  {
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) w.request_stop();
    workers.swap(workers_);
  }
  wake_.notify_all();
  workers.clear();  // joins, outside the lock the workers take on their way out
}

void WorkQueue::push(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every worker is running a task or already has one waiting for it.
    if (elastic_ && busy_ + queue_.size() > workers_.size())
      workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
  wake_.notify_one();
}

unsigned WorkQueue::threads() {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(workers_.size());
}

bool WorkQueue::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return queue_.empty() && busy_ == 0; });
}

void WorkQueue::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; whatever escapes must not end the worker.
    }
    task = nullptr;  // the call's state (its handle borrow) goes before the worker is idle
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  auto n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

Executor& executor() {
  static auto* e = new Executor();
  return *e;
}

}  // namespace orlind::ffi
