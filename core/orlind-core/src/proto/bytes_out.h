// Builder of the fixed byte layouts that signatures and hashes cover (big-endian numbers,
// 4-byte big-endian length prefixes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlind::proto {

class BytesOut {
 public:
  BytesOut& raw(std::string_view b) {
    out_.append(b);
    return *this;
  }
  BytesOut& u8(std::uint8_t v) {
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  BytesOut& u32(std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out_.push_back(static_cast<char>((v >> s) & 0xFF));
    return *this;
  }
  BytesOut& u64(std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out_.push_back(static_cast<char>((v >> s) & 0xFF));
    return *this;
  }
  BytesOut& len_prefixed(std::string_view b) {
    u32(static_cast<std::uint32_t>(b.size()));
    return raw(b);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace orlind::proto
