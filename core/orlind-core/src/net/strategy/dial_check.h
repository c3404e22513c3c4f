#pragma once
// The background check that returns to the plain name after a connection was
// adopted over another way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "net/dial_state.h"
#include "net/path_spec.h"
#include "util/clock.h"

namespace orlind::net::strategy {

// True when the limiter admits the attempt and the path opens within the
// time-out (the connection is closed again).
bool dial_check(const PathSpec& path, std::chrono::milliseconds timeout, Limiter& limiter);

struct ReturnCheck {
  // The messenger's dialling state, which the check reads and writes and
  // whose background threads run it; must outlive the check.
  DialState* state = nullptr;
  std::uint64_t generation = 0;  // the state's generation after the adoption
  std::string cleaned_url;
  PathSpec base;
  std::optional<std::string> network;
  std::chrono::milliseconds first_delay{60000};
  std::chrono::milliseconds dial_timeout{15000};
  std::chrono::milliseconds retry_period{1800000};
  // Waits between tries (tests replace both); a wait on the system clock
  // that the stop token ends when null.
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<bool(const PathSpec&, std::chrono::milliseconds)> check;
  const util::Clock* clock = nullptr;
};

// Runs the check on a background thread of the state: after the first delay,
// while the generation is unchanged, dials the base path; on success notes
// the plain name as working on the network and clears the pinned path of the
// base host and port; on failure waits the retry period and tries again. It
// ends early when the state stops. False when the thread could not be
// started (no state, or the state has stopped).
bool adopt(ReturnCheck check);

// The body of that thread, run on the calling thread.
void run_return_check(const ReturnCheck& check, std::stop_token stop = {});

}  // namespace orlind::net::strategy
