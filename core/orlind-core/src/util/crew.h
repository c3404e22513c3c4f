#pragma once

// Background threads with one owner: the owner's end (or stop_and_join)
// raises every thread's stop token and joins them all. Threads that have
// ended are joined as new ones come, so the set stays small. Safe from any
// thread.

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "util/thread.h"

namespace orlind::util {

class Crew {
 public:
  Crew() = default;
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() { stop_and_join(); }

  // Starts `body` on a thread of the crew; false once the crew has stopped,
  // or when no thread could be made.
  bool spawn(std::string name, std::function<void(std::stop_token)> body);
  // Takes over a running thread; gives it back (in `thread`) once stopped.
  bool take(Thread& thread);

  // Asks every thread to stop and waits for all of them; later spawns fail.
  void stop_and_join();
  bool stopped() const;
  // Threads not yet joined.
  std::size_t size() const;

 private:
  void reap_locked();

  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<Thread> threads_;
};

}  // namespace orlind::util
