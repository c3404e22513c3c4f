// A safety number as both people compare it, apart from its computation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orlind::messenger::devices {

// A device's 32-byte Ed25519 key followed by its 32-byte Curve25519 key.
using KeyPair = std::array<std::uint8_t, 64>;

struct SafetyNumber {
  std::string number;  // 60 ASCII digits
  std::array<std::uint8_t, 32> digest{};
  std::vector<KeyPair> peer_keys;  // sorted, no duplicates
  std::size_t own_key_count = 0;
};

}  // namespace orlind::messenger::devices
