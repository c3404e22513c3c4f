// SHA-256 for the protocol's identifiers and proof of work (libsodium).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orlind::proto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view data);

}  // namespace orlind::proto
