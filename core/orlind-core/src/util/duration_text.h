#pragma once

// The compact text of a duration used in error texts ("retry after 600s"):
// seconds with the suffix "s" (decimals when needed: "1.5s"), below one second
// milliseconds ("250ms", "1.5ms"), then microseconds ("µs") and nanoseconds
// ("ns"). Trailing zeros of the fraction are left out; zero is "0ns".

#include <chrono>
#include <string>

namespace orlind::util {

// Negative durations are written as zero.
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace orlind::util
