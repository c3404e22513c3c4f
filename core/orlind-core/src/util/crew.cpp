#include "util/crew.h"

#include <algorithm>

namespace orlind::util {

void Crew::reap_locked() {
  // A finished thread joins at once, so this never waits under the lock.
  std::erase_if(threads_, [](Thread& t) {
    if (!t.finished()) return false;
    (void)t.join();
    return true;
  });
}

bool Crew::spawn(std::string name, std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  reap_locked();
  auto t = util::spawn(std::move(name), std::move(body));
  if (!t) return false;
  threads_.push_back(std::move(*t));
  return true;
}

bool Crew::take(Thread& thread) {
  std::lock_guard lock(mutex_);
  if (stopped_ || !thread.joinable()) return false;
  reap_locked();
  threads_.push_back(std::move(thread));
  return true;
}

void Crew::stop_and_join() {
  std::vector<Thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    threads.swap(threads_);
  }
  for (auto& t : threads) t.request_stop();
  for (auto& t : threads)
    if (t.joinable()) (void)t.join();
}

bool Crew::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::size_t Crew::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace orlind::util
