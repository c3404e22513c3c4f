#pragma once
// Relay servers for calls, with the time they stop working.
#include <cstdint>
#include <string>
#include <vector>

namespace orlind::messenger {

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
  bool operator==(const IceServer&) const = default;
};

struct TurnCredentials {
  std::vector<IceServer> ice_servers;
  std::int64_t expires_at_ms = 0;
  bool operator==(const TurnCredentials&) const = default;
};

}  // namespace orlind::messenger
