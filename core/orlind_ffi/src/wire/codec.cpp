#include "wire/codec.h"

#include "util/utf8.h"

namespace orlind::ffi::wire {

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto start = pos;
    if (!util::next_scalar(text, pos)) return start;
  }
  return pos;
}

}  // namespace orlind::ffi::wire
