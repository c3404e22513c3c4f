#pragma once
// The worker "orlind-blob-delete": sends the queued deletions of this account's attachment
// blobs once they are due, 50 a pass. An answer from the service ends a row (200, 204 and
// 404 are success; any other status is not tried again); a failure to reach the service
// moves it later by 1 s, 2 s, 4 s ... up to 1,024 s. Waiting rows never scheduled go after
// 31 days. The store's lock is held only around the statements, never over a request.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "account/attachments_client.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::expiry {

class ExpiryState;

inline constexpr std::int64_t kBlobDeletesPerPass = 50;
inline constexpr std::int64_t kWaitingBlobLifeMs = 2'678'400'000;  // 31 days

using DeleteBlob = std::function<std::expected<void, account::attachments::DeleteError>(
    const std::string& blob_id)>;

// The delay before the next try of a row that failed `attempts` times before.
std::int64_t blob_retry_delay_ms(std::uint32_t attempts);

// One pass: drops the stale waiting rows, sends the due ones and records each outcome.
// Answers whether the messenger is closing (the pass ended early).
bool blob_delete_pass(Shared& shared, const DeleteBlob& send);

// The thread's body, with the real attachments client of the messenger's server; it sleeps
// between passes until the next row is due or `state` wakes it.
void run_blob_deletes(Shared& shared, ExpiryState& state, std::stop_token stop);
// The same loop over another way of sending, for tests.
void run_blob_deletes_with(Shared& shared, ExpiryState& state, const DeleteBlob& send,
                           std::stop_token stop);

}  // namespace orlind::messenger::expiry
