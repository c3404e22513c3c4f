#pragma once

// Named worker threads. The OS name is cut to Linux's 15 bytes (at a character
// boundary); the full name stays readable through current_thread_name() for
// logs. Whatever the body throws is caught and handed to join(), so a failing
// worker never ends the process.
//
// A thread is always owned: dropping or replacing a handle asks the body to
// stop (through its stop token) and joins it; nothing is ever detached. A
// body that may run long takes a std::stop_token and ends when it is raised.

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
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
  // Stops and joins the thread this handle held before taking the other's.
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Asks the body to stop and waits for it.
  ~Thread();

  const std::string& name() const { return name_; }
  bool joinable() const { return thread_.joinable(); }
  std::thread::id id() const { return thread_.get_id(); }

  // Raises the body's stop token; false when there is no thread.
  bool request_stop() { return thread_.joinable() && thread_.request_stop(); }
  // True once the body has returned (or thrown); join() then does not block.
  bool finished() const;

  // Waits for the body to end. Fails with the exception's what() text (or
  // "unknown exception") when the body threw, or when the thread was already
  // joined or never started.
  std::expected<void, ThreadError> join();

 private:
  friend std::expected<Thread, ThreadError> spawn(std::string name,
                                                  std::function<void(std::stop_token)> body);

  struct Outcome;
  void stop_and_join();

  std::string name_;
  std::jthread thread_;
  std::shared_ptr<Outcome> outcome_;
};

// Starts `body` on a new thread named `name`; the body may take the thread's
// stop token. Fails only when the system can make no more threads.
std::expected<Thread, ThreadError> spawn(std::string name,
                                         std::function<void(std::stop_token)> body);
std::expected<Thread, ThreadError> spawn(std::string name, std::function<void()> body);

}  // namespace orlind::util
