#include "messenger/features/expiry/blob_delete.h"

#include <algorithm>
#include <vector>

#include "messenger/base/expiry_state.h"
#include "messenger/base/shared.h"
#include "store/tables.h"

namespace orlind::messenger::expiry {

namespace {

constexpr std::int64_t kRetryBaseMs = 1000;
constexpr std::uint32_t kMaxDoubling = 10;

}  // namespace

std::int64_t blob_retry_delay_ms(std::uint32_t attempts) {
  const std::int64_t delay = kRetryBaseMs << std::min(attempts, kMaxDoubling);
  return std::clamp<std::int64_t>(delay, 50, 3'600'000);
}

bool blob_delete_pass(Shared& shared, const DeleteBlob& send) {
  const std::int64_t now = shared.now_ms();
  std::vector<store::DueBlobDelete> due;
  {
    auto db = shared.db();
    (void)store::blob_deletes(*db).drop_waiting(now - kWaitingBlobLifeMs);
    if (auto rows = store::blob_deletes(*db).due(now, kBlobDeletesPerPass)) due = std::move(*rows);
  }
  for (const auto& row : due) {
    if (shared.stop.load()) return true;
    auto sent = send(row.blob_id);
    auto db = shared.db();
    // A request cut by the closing is tried again after the next opening.
    if (shared.stop.load()) return true;
    if (sent || sent.error().kind == account::attachments::DeleteError::Kind::Status)
      (void)store::blob_deletes(*db).remove(row.blob_id);
    else
      (void)store::blob_deletes(*db).retry(row.blob_id,
                                           shared.now_ms() + blob_retry_delay_ms(row.attempts));
  }
  return false;
}

void run_blob_deletes_with(Shared& shared, ExpiryState& state, const DeleteBlob& send,
                           std::stop_token stop) {
  std::uint64_t seen = 0;
  const auto closing = [&] { return shared.stop.load() || stop.stop_requested(); };
  while (!closing()) {
    if (blob_delete_pass(shared, send)) return;
    std::optional<std::int64_t> next;
    {
      auto db = shared.db();
      if (auto m = store::blob_deletes(*db).next_due()) next = *m;
    }
    if (closing()) return;
    std::int64_t wait_ms = 30'000;
    if (next) {
      wait_ms = *next - shared.now_ms();
      wait_ms = std::clamp<std::int64_t>(wait_ms < 21 ? 20 : wait_ms, 20, 30'000);
    }
    state.wait(seen, std::chrono::milliseconds(wait_ms));
  }
}

void run_blob_deletes(Shared& shared, ExpiryState& state, std::stop_token stop) {
  // The server and the token of the moment the thread starts, for its whole life.
  const account::attachments::AttachmentsClient client(shared.server_url(), shared.dial_state());
  const std::string& token = shared.config().device_token;
  run_blob_deletes_with(
      shared, state, [&](const std::string& blob_id) { return client.delete_blob(token, blob_id); },
      stop);
}

}  // namespace orlind::messenger::expiry
