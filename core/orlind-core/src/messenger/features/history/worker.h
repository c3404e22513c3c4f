#pragma once
// The history worker ("orlind-history"): one thread per open messenger that drives the
// profile's one history job a unit at a time (one 1 MiB chunk up or down, the check and
// opening of a downloaded archive, or its whole import), saving the job after each unit.
// It never holds the store lock while it transfers, reads files or waits.
#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <variant>

#include "store/store_error.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::history {

class Listeners;

// What the worker does after a step: run again at once, wait (for a wake-up at most this
// long), or idle until woken.
struct Again {};
struct Idle {};
using Next = std::variant<Again, std::chrono::milliseconds, Idle>;

// One unit of work on the current job, whose saves tell `listeners`; store errors are returned
// and retried later.
std::expected<Next, store::StoreError> step(Shared& shared, Listeners& listeners);

// The wait after the `errors`-th failed unit in a row (from 1): twice the base, doubling,
// at most 30 s (2, 4, 8, 16, 30, 30 s with the base of 1 s).
std::chrono::milliseconds error_delay(std::chrono::milliseconds base, unsigned errors);

// The thread's body: steps the current job, waiting between steps for the delay asked for or
// a wake-up of `wakes` (the transfer workers' wake-ups, which a new job also sends).
void run(Shared& shared, Listeners& listeners, media::MediaState& wakes, std::stop_token stop);

}  // namespace orlind::messenger::history
