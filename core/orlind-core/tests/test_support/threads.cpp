#include "test_support/threads.h"

#include <filesystem>
#include <thread>

namespace orlind::test_support {

std::size_t thread_count() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

std::size_t thread_count_settled_at(std::size_t expected, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t n = thread_count();
    if (n == expected || std::chrono::steady_clock::now() >= deadline) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orlind::test_support
