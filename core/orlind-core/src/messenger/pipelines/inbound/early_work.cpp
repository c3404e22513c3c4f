#include "messenger/pipelines/inbound/early_work.h"

namespace orlind::messenger::inbound {

EarlyWork::~EarlyWork() {
  wait();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  thread_.reset();  // joins
}

std::optional<std::uint64_t> EarlyWork::start(std::move_only_function<void()> work) {
  if (!thread_) {
    auto made = util::spawn("orlind-inbound-open", [this](std::stop_token stop) { run(stop); });
    if (!made) return std::nullopt;
    thread_.emplace(std::move(*made));
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    // One wake-up for a run of pieces queued together: the worker takes them all in turn.
    wake = std::exchange(idle_, false);
  }
  if (wake) work_cv_.notify_one();
  return ++started_;
}

void EarlyWork::wait_for(std::uint64_t n) {
  if (done_.load(std::memory_order_acquire) >= n) return;
  std::unique_lock lock(mutex_);
  waiting_ = true;
  done_cv_.wait(lock, [&] { return done_.load(std::memory_order_relaxed) >= n; });
  waiting_ = false;
}

void EarlyWork::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_ || stop.stop_requested()) return;
      idle_ = true;
      work_cv_.wait(lock, [&] { return !queue_.empty() || stopping_ || stop.stop_requested(); });
      idle_ = false;
      continue;
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    // What the work held is freed here, before it counts as done.
    work = nullptr;
    lock.lock();
    done_.fetch_add(1, std::memory_order_release);
    if (waiting_) done_cv_.notify_one();
  }
}

}  // namespace orlind::messenger::inbound
