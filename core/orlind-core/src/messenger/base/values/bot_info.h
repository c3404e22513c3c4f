// A bot of the account as the service lists it, apart from the bot calls and their wire
// records, which its holders need not see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlind::messenger::bots {

struct BotInfo {
  std::string user_id;
  std::string name;
  std::int64_t created_at_ms = 0;
  bool disabled = false;
  std::optional<std::string> provisioner_id;
  // Live facts of the service's answer; never stored.
  bool online = false;
  std::optional<std::int64_t> online_since_ms;
  std::string agent_version;

  bool operator==(const BotInfo&) const = default;
};

}  // namespace orlind::messenger::bots
