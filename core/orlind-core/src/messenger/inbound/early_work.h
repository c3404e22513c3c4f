// One piece of work at a time on a worker thread of its own, for the receive thread to run
// beside a commit that waits for the disk. The work touches only what it owns: never the
// store, whose connection is used by one thread at a time, the receive thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "util/thread.h"

namespace orlind::messenger::inbound {

class EarlyWork {
 public:
  EarlyWork() = default;
  EarlyWork(const EarlyWork&) = delete;
  EarlyWork& operator=(const EarlyWork&) = delete;
  // Waits for the work in hand, then ends the thread.
  ~EarlyWork();

  // Hands `work` to the worker (started on first use) after the previous work is done;
  // false when no thread can be made, and then nothing runs and `work` is dropped here.
  // Move-only, so a piece of work can take what it alone frees.
  bool start(std::move_only_function<void()> work);
  // Until the work handed last is done; at once when there is none.
  void wait();

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::move_only_function<void()> work_;  // handed over and not yet done
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<util::Thread> thread_;
};

}  // namespace orlind::messenger::inbound
