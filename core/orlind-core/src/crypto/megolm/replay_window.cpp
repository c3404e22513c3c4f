#include "crypto/megolm/replay_window.h"

#include <algorithm>
#include <limits>

namespace orlind::crypto::megolm {

namespace {
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
std::uint32_t saturating_next(std::uint32_t v) { return v == kMax ? kMax : v + 1; }
}  // namespace

ReplayWindow::ReplayWindow(std::span<const std::uint32_t> seen,
                           std::optional<std::uint32_t> highest, std::uint32_t floor)
    : seen_(seen.begin(), seen.end()), highest_(highest), floor_(floor) {}

bool ReplayWindow::is_replay(std::uint32_t index) const {
  return index < floor_ || seen_.contains(index);
}

bool ReplayWindow::accept(std::uint32_t index, std::uint32_t first_known_index) {
  const std::uint32_t expected = highest_ ? saturating_next(*highest_) : first_known_index;
  highest_ = highest_ ? std::max(*highest_, index) : index;
  seen_.insert(index);
  while (seen_.size() > kCapacity) {
    const std::uint32_t smallest = *seen_.begin();
    seen_.erase(seen_.begin());
    floor_ = std::max(floor_, saturating_next(smallest));
  }
  return expected < index;
}

}  // namespace orlind::crypto::megolm
