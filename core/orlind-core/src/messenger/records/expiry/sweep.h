#pragma once
// The expiry sweeper: removes the messages whose disappearing timer ran out, in batches of
// at most 200, one transaction each. A received view-once item that was opened becomes a
// tombstone; any other expired message goes with its reactions, transfers, receipts, unsent
// outbox rows and media folder; the messages quoting it lose the quoted text; the server
// copies of its attachments are queued for deletion when this account sent it. Folders are
// removed and events emitted after each commit, never under the store lock.
#include <cstdint>
#include <expected>
#include <stop_token>

#include "store/store_error.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::expiry {

class ExpiryState;

inline constexpr std::int64_t kSweepBatch = 200;
inline constexpr std::int64_t kUnstartedLifeMs = 2'592'000'000;  // 30 days
inline constexpr std::uint32_t kPeerReadTimerMaxS = 60;

// The number of messages deleted (tombstones not counted), or the first store error: the
// failing batch is rolled back with nothing of it emitted, earlier batches stay. A sweep that
// deleted any checkpoints the store's log, at most once a minute (stamped in `state`).
std::expected<std::uint64_t, store::StoreError> sweep(Shared& shared, ExpiryState& state);

// The body of "orlind-expiry": sweep, save the clock, sleep until the next message is due
// (20 ms to 30 s) or a wake-up of `state`, until the messenger closes.
void run_expiry(Shared& shared, ExpiryState& state, std::stop_token stop);

}  // namespace orlind::messenger::expiry
