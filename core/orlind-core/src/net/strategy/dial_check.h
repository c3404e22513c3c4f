#pragma once
// The background check that returns to the plain name after a connection was
// adopted over another way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/path_spec.h"
#include "util/clock.h"

namespace orlind::net::strategy {

// True when the process-wide limiter admits the attempt and the path opens
// within the time-out (the connection is closed again).
bool dial_check(const PathSpec& path, std::chrono::milliseconds timeout);

struct ReturnCheck {
  std::uint64_t generation = 0;  // GENERATION after the adoption
  std::string cleaned_url;
  PathSpec base;
  std::optional<std::string> network;
  std::chrono::milliseconds first_delay{60000};
  std::chrono::milliseconds dial_timeout{15000};
  std::chrono::milliseconds retry_period{1800000};
  // Waits between tries (tests replace both); the system clock when null.
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<bool(const PathSpec&, std::chrono::milliseconds)> check;
  const util::Clock* clock = nullptr;
};

// Runs the check on a detached thread: after the first delay, while
// GENERATION is unchanged, dials the base path; on success notes the plain
// name as working on the network and clears the pinned path of the base
// host and port; on failure waits the retry period and tries again. False
// when the thread could not be started.
bool adopt(ReturnCheck check);

// The body of that thread, run on the calling thread.
void run_return_check(const ReturnCheck& check);

}  // namespace orlind::net::strategy
