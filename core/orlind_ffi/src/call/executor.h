#pragma once

// The call executor: the call pool (one worker per processor this process may
// run on, at least one, one first-in-first-out queue) and the asynchronous
// runtime (a queue of its own, so that async functions never queue behind pool
// calls, that starts another worker whenever every one it has is taken, so that
// any number of async calls run at once). Created at the first dispatch and
// never shut down: a body may still run while the process exits, so the
// executor is never destroyed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orlind::ffi {

using Task = std::move_only_function<void()>;

class WorkQueue {
 public:
  // `threads` workers from the start; an elastic queue adds one whenever a task
  // would otherwise wait, and keeps it (idle workers only wait on the queue).
  explicit WorkQueue(unsigned threads, bool elastic = false);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void push(Task task);
  // True once no task is queued or running, false when `timeout` passed first.
  bool wait_idle(std::chrono::milliseconds timeout);
  unsigned threads();

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<Task> queue_;
  std::size_t busy_ = 0;
  const bool elastic_;
  std::vector<std::jthread> workers_;
};

// Processors this process may run on (its affinity mask), at least one.
unsigned usable_processors();

struct Executor {
  WorkQueue pool{usable_processors()};
  WorkQueue async{usable_processors(), true};
};

Executor& executor();

}  // namespace orlind::ffi
