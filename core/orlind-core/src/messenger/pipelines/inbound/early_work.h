// Pieces of work run in turn on a worker thread of their own, for the receive thread to run
// beside a commit that waits for the disk. The work touches only what it owns: never the
// store, whose connection is used by one thread at a time, the receive thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "util/thread.h"

namespace orlind::messenger::inbound {

class EarlyWork {
 public:
  EarlyWork() = default;
  EarlyWork(const EarlyWork&) = delete;
  EarlyWork& operator=(const EarlyWork&) = delete;
  // Waits for the work in hand, then ends the thread.
  ~EarlyWork();

  // Queues `work` behind the work in hand (the worker, started on first use, is woken only
  // when it waits for work) and gives its number for `wait_for`; nothing when no thread can
  // be made, and then nothing runs and `work` is dropped here. Move-only, so a piece of work
  // can take what it alone frees.
  std::optional<std::uint64_t> start(std::move_only_function<void()> work);
  // Until the piece numbered `n` is done, and every piece before it; a piece done already
  // costs no wait.
  void wait_for(std::uint64_t n);
  // Until the work handed last is done; at once when there is none.
  void wait() { wait_for(started_); }

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<std::move_only_function<void()>> queue_;  // handed over and not yet begun
  std::uint64_t started_ = 0;                          // pieces handed over, by this thread
  std::atomic<std::uint64_t> done_ = 0;                // pieces done, written under mutex_
  bool idle_ = false;                                  // the worker waits for work
  bool waiting_ = false;                               // the receive thread waits for a piece
  bool stopping_ = false;
  std::optional<util::Thread> thread_;
};

}  // namespace orlind::messenger::inbound
