#pragma once

// The failure guard: a failure inside decoding, a body or encoding becomes a
// panic frame whose text is the failure's message (or a fixed placeholder) and,
// once core initialisation turned them on, the backtrace of the thread that
// caught it. Texts never carry argument bytes: the decoder's messages quote
// positions and counts only.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "call/frames.h"

namespace orlind::ffi {

inline constexpr std::string_view failure_placeholder = "unexpected failure without a message";

// The text of the exception in flight (call inside a catch block).
std::string current_failure_text();

// Backtraces in panic texts; off until core initialisation.
void enable_backtraces(bool on);
bool backtraces_enabled();

template <typename Fn>
std::optional<std::vector<std::uint8_t>> guarded(Fn&& fn) {
  try {
    fn();
    return std::nullopt;
  } catch (...) {
    return encode_panic(current_failure_text());
  }
}

}  // namespace orlind::ffi
