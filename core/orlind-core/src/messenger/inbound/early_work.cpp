/*
 * A one-slot handoff: start() fills work_ and raises busy_ under mutex_, run() takes it, and
 * clearing busy_ wakes waiters on the shared cv_.
 */
#include "messenger/inbound/early_work.h"

namespace orlind::messenger::inbound {

EarlyWork::~EarlyWork() {
  wait();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.reset();  // joins
}

bool EarlyWork::start(std::move_only_function<void()> work) {
  // Callers must not overlap: the lock is released between this wait and the handoff below.
  wait();
  if (!thread_) {
    auto made = util::spawn("orlind-inbound-open", [this](std::stop_token stop) { run(stop); });
    if (!made) return false;
    thread_.emplace(std::move(*made));
  }
  {
    std::lock_guard lock(mutex_);
    work_ = std::move(work);
    busy_ = true;
  }
  cv_.notify_all();
  return true;
}

void EarlyWork::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return !busy_; });
}

void EarlyWork::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return busy_ || stopping_ || stop.stop_requested(); });
    // Work already handed over still runs after a stop.
    if (!busy_) return;
    auto work = std::move(work_);
    work_ = nullptr;
    lock.unlock();
    // The work must not call start() or wait(): busy_ stays true until it returns.
    work();
    // What the work held is freed here, before it counts as done.
    work = nullptr;
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

}  // namespace orlind::messenger::inbound
