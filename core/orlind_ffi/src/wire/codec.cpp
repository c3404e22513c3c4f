#include "wire/codec.h"

#include "util/utf8.h"

namespace orlind::ffi::wire {

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Most argument text is ASCII: step over it here rather than one call per byte.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    auto start = pos;
    if (!util::next_scalar(text, pos)) return start;
  }
  return pos;
}

}  // namespace orlind::ffi::wire
