#pragma once
// Integers kept in meta values: 8 bytes big-endian; anything else reads as 0.
#include <array>
#include <cstdint>
#include <optional>

#include "crypto/bytes.h"

namespace orlind::messenger {

inline std::uint64_t meta_u64(const std::optional<crypto::Bytes>& value) {
  if (!value || value->size() != 8) return 0;
  std::uint64_t v = 0;
  for (auto b : *value) v = (v << 8) | b;
  return v;
}

inline std::array<std::uint8_t, 8> u64_meta(std::uint64_t v) {
  std::array<std::uint8_t, 8> out{};
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
  return out;
}

}  // namespace orlind::messenger
