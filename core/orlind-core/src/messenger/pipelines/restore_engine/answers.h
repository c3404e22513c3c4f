// Answering the asks of restoring peers: the last phase of the restore step. The queued asks
// ("restore_asks") are taken out of the store; each asking device is checked against the
// peer's device list, fetched again from the service, and a new device of the peer that was
// not answered for its latest replacement gets this device's profile, whether the two had a
// chat, the peer's own profile as this device knows it and the legacy groups they share;
// then what was sent to the peer since the ask's time is queued again.
//
// Every ask taken is answered, dropped by a rule, or written back: the device refreshes of
// one call are limited, and an ask that could not be handled because something failed goes
// back with all those after it, so that no ask is lost. Such an ask is not tried for ever:
// it goes back with its failures counted, the step comes back after a pause that doubles
// with each failure, and the failure that reaches the limit drops it with a line in the
// diagnostic log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/restore_engine/restore_step.h"

namespace orlind::messenger::restore_engine {

inline constexpr std::size_t kRefreshesPerCall = 5;
inline constexpr std::uint32_t kChatMessagesLooked = 50;
inline constexpr std::size_t kGroupRepliesPerAsk = 30;
// An ask is dropped at its sixth failed handling; before that the step waits 1, 2, 4, 8 and
// then 16 minutes after a failure (about half an hour in all), unless something else wakes it.
inline constexpr std::uint32_t kAskFailureLimit = 6;
inline constexpr std::chrono::seconds kFirstFailurePause{60};

// The pause after an ask's `failures`-th failed handling (1 or more).
std::chrono::seconds failure_pause(std::uint32_t failures);

std::expected<void, EngineError> answer_asks(RestoreRun& run);

}  // namespace orlind::messenger::restore_engine
