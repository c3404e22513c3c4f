// Which message indices of one Megolm session were accepted already. An index is
// accepted at most once; past the window's capacity the smallest indices are forgotten
// and a floor rises above them, so an index older than the window is refused too.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace orlind::crypto::megolm {

class ReplayWindow {
 public:
  static constexpr std::size_t kCapacity = 4096;

  ReplayWindow() = default;
  // From stored state; the indices may come unsorted and repeated.
  ReplayWindow(std::span<const std::uint32_t> seen, std::optional<std::uint32_t> highest,
               std::uint32_t floor);

  // Below the floor or already accepted. Ask before any cryptography.
  bool is_replay(std::uint32_t index) const;

  // Records an index that decrypted. The result is true when it lies beyond the next
  // expected index (highest + 1, or `first_known_index` before the first success): some
  // messages in between have not arrived (yet).
  bool accept(std::uint32_t index, std::uint32_t first_known_index);

  const std::set<std::uint32_t>& seen() const { return seen_; }
  std::optional<std::uint32_t> highest() const { return highest_; }
  std::uint32_t floor() const { return floor_; }

 private:
  std::set<std::uint32_t> seen_;
  std::optional<std::uint32_t> highest_;
  std::uint32_t floor_ = 0;
};

}  // namespace orlind::crypto::megolm
