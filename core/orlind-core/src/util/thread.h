#pragma once

// Named worker threads. The OS name is cut to Linux's 15 bytes (at a character
// boundary); the full name stays readable through current_thread_name() for
// logs. Whatever the body throws is caught and handed to join(), so a failing
// worker never ends the process.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace orlind::util {

// The OS limit on a thread name, in bytes, without the terminating zero.
inline constexpr std::size_t kOsThreadNameMax = 15;

// The name as the OS keeps it: at most 15 bytes, never cut inside a character.
std::string os_thread_name(std::string_view full_name);

// The full name given to spawn() for the calling thread; empty for threads not
// made by spawn().
const std::string& current_thread_name();

struct ThreadError {
  std::string message;
};

class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread never joined is detached, not terminated.
  ~Thread();

  const std::string& name() const { return name_; }
  bool joinable() const { return thread_.joinable(); }
  std::thread::id id() const { return thread_.get_id(); }

  // Waits for the body to end. Fails with the exception's what() text (or
  // "unknown exception") when the body threw, or when the thread was already
  // joined or never started.
  std::expected<void, ThreadError> join();

 private:
  friend std::expected<Thread, ThreadError> spawn(std::string name, std::function<void()> body);

  struct Outcome {
    bool threw = false;
    std::string what;
  };

  std::string name_;
  std::thread thread_;
  std::shared_ptr<Outcome> outcome_;
};

// Starts `body` on a new thread named `name`. Fails only when the system can
// make no more threads.
std::expected<Thread, ThreadError> spawn(std::string name, std::function<void()> body);

}  // namespace orlind::util
