#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "test_support/bytes.h"

namespace orlind::crypto::testing {

// Known-answer vectors are written in hex; spaces are ignored so long values can be split.
inline Bytes hex(std::string_view text) { return test_support::unhex(text); }

inline std::string to_hex(ByteView bytes) { return test_support::hex(bytes); }

inline Bytes repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }

}  // namespace orlind::crypto::testing
