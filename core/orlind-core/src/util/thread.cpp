#include "util/thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "util/utf8.h"

namespace orlind::util {

namespace {
thread_local std::string t_name;
}

std::string os_thread_name(std::string_view full_name) {
  return std::string(cut_bytes(full_name, kOsThreadNameMax));
}

const std::string& current_thread_name() {
  return t_name;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    name_ = std::move(other.name_);
    thread_ = std::move(other.thread_);
    outcome_ = std::move(other.outcome_);
  }
  return *this;
}

Thread::~Thread() {
  if (thread_.joinable()) thread_.detach();
}

std::expected<void, ThreadError> Thread::join() {
  if (!thread_.joinable()) return std::unexpected(ThreadError{"thread is not joinable"});
  if (thread_.get_id() == std::this_thread::get_id()) {
    return std::unexpected(ThreadError{"thread cannot join itself"});
  }
  thread_.join();
  if (outcome_ && outcome_->threw) return std::unexpected(ThreadError{outcome_->what});
  return {};
}

std::expected<Thread, ThreadError> spawn(std::string name, std::function<void()> body) {
  Thread t;
  t.name_ = std::move(name);
  t.outcome_ = std::make_shared<Thread::Outcome>();
  try {
    // The outcome is written before the thread ends and read only after join().
    t.thread_ = std::thread([name = t.name_, outcome = t.outcome_, body = std::move(body)] {
      t_name = name;
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      try {
        body();
      } catch (const std::exception& e) {
        outcome->threw = true;
        outcome->what = e.what();
      } catch (...) {
        outcome->threw = true;
        outcome->what = "unknown exception";
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(ThreadError{std::string("cannot start thread: ") + e.what()});
  }
  return t;
}

}  // namespace orlind::util
