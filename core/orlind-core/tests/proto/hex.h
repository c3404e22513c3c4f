// Hex helpers for golden byte tests.
#pragma once

#include <string>
#include <string_view>

#include "test_support/bytes.h"

namespace orlind::proto::testing {

// "0a 00 ff" for the bytes of a message.
inline std::string hex(std::string_view bytes) { return test_support::spaced_hex(bytes); }

// "0a 00 ff" or "0a00ff" to bytes.
inline std::string unhex(std::string_view text) { return test_support::unhex_text(text); }

}  // namespace orlind::proto::testing
