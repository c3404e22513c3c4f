// One blocked user as the block-list screens show it, apart from the block list's storage
// so that the call interface reads the record alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlind::messenger::safety {

struct BlockedContact {
  std::string user_id;
  std::int64_t blocked_at_ms = 0;
  std::optional<std::string> name;
  std::optional<std::string> phone;
};

}  // namespace orlind::messenger::safety
