// The Megolm ratchet: four 32-byte parts that advance at different rates, so that any
// later index can be reached with at most 4 x 256 hash steps.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::megolm {

class Ratchet {
 public:
  static constexpr std::size_t kPartSize = 32;
  static constexpr std::size_t kParts = 4;
  static constexpr std::size_t kSize = kPartSize * kParts;

  static Ratchet random();
  Ratchet(std::span<const std::uint8_t, kSize> data, std::uint32_t counter);
  Ratchet(const Ratchet&) = default;
  Ratchet& operator=(const Ratchet&) = default;
  ~Ratchet();

  std::uint32_t counter() const { return counter_; }
  std::span<const std::uint8_t, kSize> data() const { return data_; }

  // One step forward.
  void advance();
  // Forward to `index` (which must not be below the current counter).
  void advance_to(std::uint32_t index);

 private:
  Ratchet() = default;
  void rehash(std::size_t from, std::size_t to);
  // rehash(from, j) for every j from the fastest part down to `from` itself, the key's
  // set-up done once.
  void rehash_from(std::size_t from);

  std::array<std::uint8_t, kSize> data_{};
  std::uint32_t counter_ = 0;
};

}  // namespace orlind::crypto::megolm
