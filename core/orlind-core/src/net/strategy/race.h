#pragma once
// Dials several paths at once; the first connection that opens wins and the
// other attempts are cancelled and closed.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "net/connection.h"
#include "net/strategy/limiter.h"
#include "net/transport_error.h"
#include "util/crew.h"

namespace orlind::net {
class DialState;
}

namespace orlind::net::strategy {

struct AttemptSetting {
  // Asked before each attempt; a refusal fails the attempt as `paused`.
  std::shared_ptr<Limiter> limiter;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds poll{200};
  // The paths lead to a pushed node.
  bool pushed = false;
  // Takes the attempts still being cut when the race is won, and name
  // lookups past their limit; the race waits for them itself when null. The
  // crew must outlive the race.
  util::Crew* background = nullptr;
  // The dialling state whose hints, pins and TLS client context the attempts
  // use; it must outlive the race. None: no hints or pins, a new TLS context
  // per attempt.
  DialState* state = nullptr;
};

struct RaceWin {
  Connection connection;
  std::size_t index = 0;  // of the winning path
};

// Every attempt's error, in path order.
using RaceFailures = std::vector<std::pair<std::size_t, TransportError>>;

// One attempt per path, each on its own thread and I/O context. Returns as
// soon as one opens; the losers still running are cancelled and whatever
// they opened is closed, and their threads go to `background` (or are
// joined here). An empty list fails with no errors.
std::expected<RaceWin, RaceFailures> race(const std::vector<PathSpec>& paths,
                                          const AttemptSetting& setting);

}  // namespace orlind::net::strategy
