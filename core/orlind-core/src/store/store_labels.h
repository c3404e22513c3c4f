#pragma once

// Stand-in until the shared labels header lands.

#include <string_view>

namespace orlind::labels {

inline constexpr std::string_view store_salt = "pelkor/vault/v7";
inline constexpr std::string_view store_legacy_salt = "quirt/cache/v4";
// Ours: 15 and 14 ASCII bytes.
inline constexpr std::string_view store_canary = "orlind store ok";
inline constexpr std::string_view store_legacy_canary = "vexon store ok";

}  // namespace orlind::labels
