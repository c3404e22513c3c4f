// What the service counted for one post of a v2 group, as the counters call answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlind::messenger {

// Its reaction tags turned back into emojis.
struct GroupPostCounters {
  std::string post_id;
  std::uint32_t comments = 0;
  std::vector<std::pair<std::string, std::uint32_t>> reactions;  // by emoji bytes, then count
  std::uint32_t views = 0;
  std::optional<std::string> own_reaction;  // the reaction this device set, if any
  friend bool operator==(const GroupPostCounters&, const GroupPostCounters&) = default;
};

}  // namespace orlind::messenger
