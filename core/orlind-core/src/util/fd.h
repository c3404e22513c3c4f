#pragma once
// A file descriptor closed on every way out, and whole reads and writes on one that go on
// through interrupted and short calls.
#include <cstddef>
#include <optional>

namespace orlind::util {

struct Fd {
  int fd = -1;
  ~Fd();
};

// False when the descriptor refuses the bytes.
bool write_all(int fd, const void* data, std::size_t n);
// Up to `n` bytes; fewer only at the end of the file; none on a read error.
std::optional<std::size_t> read_full(int fd, void* data, std::size_t n);

}  // namespace orlind::util
