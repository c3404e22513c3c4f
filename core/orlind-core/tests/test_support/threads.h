#pragma once
// The threads of this process as the kernel lists them. A joined thread can stay
// listed for a moment after the join returns (the kernel clears the join word
// before it drops the task), so a test that expects a count waits for it, bounded.
#include <chrono>
#include <cstddef>

namespace orlind::test_support {

std::size_t thread_count();

// The count once it is `expected`, or whatever it is when `limit` has passed.
std::size_t thread_count_settled_at(std::size_t expected,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace orlind::test_support
