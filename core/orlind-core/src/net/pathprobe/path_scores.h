#pragma once
// The engine's measurements of how well each endpoint answers, one table per
// network, and the score made of them (lower is better).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/clock.h"

namespace orlind::net {

struct AddrState {
  std::vector<util::MonoTime> losses;  // when connections over it were lost
  std::optional<std::uint32_t> rtt_ms;
  std::optional<util::MonoTime> last_probed;
  std::uint32_t failures = 0;
  std::optional<std::uint8_t> load;
};

struct ScoreTable {
  std::optional<std::string> preferred;
  bool marked = false;
  util::MonoTime last_use{};
  std::map<std::string, AddrState> addrs;
};

class PathScores {
 public:
  using Key = std::optional<std::string>;  // the network identifier
  static constexpr std::size_t kMaxTables = 8;

  // The network's table, created when missing (dropping the least recently
  // used one when 8 exist); its last use becomes `now`.
  ScoreTable& table(const Key& network, util::MonoTime now);
  const ScoreTable* get(const Key& network) const;
  const AddrState* addr(const Key& network, std::string_view url) const;
  // One more failure of the URL, probed now; it stops being the preferred one.
  void note_failed(const Key& network, const std::string& url, util::MonoTime now);
  // True when the URL was probed within the last 1500 s on this network.
  bool knows(const Key& network, std::string_view url, util::MonoTime now) const;

  std::size_t size() const { return tables_.size(); }

 private:
  std::vector<std::pair<Key, ScoreTable>> tables_;
};

namespace pathprobe {

// Nothing when never probed or probed more than 1500 s ago; otherwise the
// round trip + 3000 per failure (3 at most) + 600 per loss younger than
// 1800 s (5 at most) + 4 x load (100 at most), saturating at 2^32 - 1.
std::optional<std::uint32_t> score_ms(const AddrState& state, util::MonoTime now);

// At most 3 URLs: the preferred one first when listed, then the list taken
// round-robin from (rotation mod size), without repeats.
std::vector<std::string> pick_others(const std::vector<std::string>& urls,
                                     const std::optional<std::string>& preferred,
                                     std::uint64_t rotation);

}  // namespace pathprobe
}  // namespace orlind::net
