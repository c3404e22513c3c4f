#include "util/thread.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <exception>
#include <system_error>

#include "util/utf8.h"

namespace orlind::util {

namespace {
thread_local std::string t_name;

// Threads whose last handle their own body dropped: a thread cannot join itself, so the
// next thread that stops one joins them, and whatever is left is joined at exit.
struct Orphans {
  std::mutex mutex;
  std::vector<std::jthread> threads;
};
Orphans& orphans() {
  static Orphans o;
  return o;
}
void join_orphans() {
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(orphans().mutex);
    ended.swap(orphans().threads);
  }
  ended.clear();  // joins
}
}  // namespace

// Written by the thread before it ends; `what` is read only after join().
struct Thread::Outcome {
  std::atomic<bool> finished{false};
  bool threw = false;
  std::string what;
};

std::string os_thread_name(std::string_view full_name) {
  return std::string(cut_bytes(full_name, kOsThreadNameMax));
}

const std::string& current_thread_name() {
  return t_name;
}

void Thread::stop_and_join() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // A body that drops the last handle of its own thread cannot wait for itself.
  if (thread_.get_id() == std::this_thread::get_id()) {
    std::lock_guard lock(orphans().mutex);
    orphans().threads.push_back(std::move(thread_));
    return;
  }
  join_orphans();
  thread_.join();
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    stop_and_join();
    name_ = std::move(other.name_);
    thread_ = std::move(other.thread_);
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

Thread::~Thread() { stop_and_join(); }

bool Thread::finished() const { return outcome_ && outcome_->finished.load(); }

std::expected<void, ThreadError> Thread::join() {
  if (!thread_.joinable()) return std::unexpected(ThreadError{"thread is not joinable"});
  if (thread_.get_id() == std::this_thread::get_id()) {
    return std::unexpected(ThreadError{"thread cannot join itself"});
  }
  thread_.join();
  if (outcome_ && outcome_->threw) return std::unexpected(ThreadError{outcome_->what});
  return {};
}

std::expected<Thread, ThreadError> spawn(std::string name,
                                         std::function<void(std::stop_token)> body) {
  Thread t;
  t.name_ = std::move(name);
  t.outcome_ = std::make_shared<Thread::Outcome>();
  try {
    t.thread_ = std::jthread([name = t.name_, outcome = t.outcome_,
                              body = std::move(body)](std::stop_token stop) {
      t_name = name;
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      try {
        body(std::move(stop));
      } catch (const std::exception& e) {
        outcome->threw = true;
        outcome->what = e.what();
      } catch (...) {
        outcome->threw = true;
        outcome->what = "unknown exception";
      }
      outcome->finished.store(true);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(ThreadError{std::string("cannot start thread: ") + e.what()});
  }
  return t;
}

std::expected<Thread, ThreadError> spawn(std::string name, std::function<void()> body) {
  return spawn(std::move(name), [body = std::move(body)](std::stop_token) { body(); });
}

}  // namespace orlind::util
