/*
 * One atomic counter numbers the wrappers of all handle types.
 */
#include "handles/pool.h"

namespace orlind::ffi {

std::uint64_t next_creation_number() {
  static std::atomic<std::uint64_t> counter{0};
  // Answers the value before the add: 0, then 1.
  return counter.fetch_add(1);
}

}  // namespace orlind::ffi
