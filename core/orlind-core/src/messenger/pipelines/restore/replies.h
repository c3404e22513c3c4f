#pragma once
// The receiving side of the peer-assisted restore: a restoring peer's ask is kept for the
// engine (`on_request`), and a contact's reply to this device's ask is applied (`on_reply`).
// Both run on the engine thread inside the inbound pipeline's transaction, with its store.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/pipelines/restore/records.h"
#include "store/stored_message.h"

namespace orlind::v1 {
class RestoreReply;
}

namespace orlind::messenger::restore {

inline constexpr std::size_t kMinHintAvatar = 4;
inline constexpr std::size_t kMaxHintAvatar = 49'152;

// True when the ask was queued; false for a full list or a user already queued.
std::expected<bool, store::StoreError> on_request(store::Store& db, std::string_view user,
                                                  std::uint32_t device, std::int64_t since_ms);

// What an applied reply changed, for the pipeline's events.
struct ReplyOutcome {
  bool taken = false;            // counted as one of the replier's parts
  bool profile_changed = false;  // the replier's contact record
  std::optional<store::StoredMessage> restored_line;
  bool carried_group = false;  // whether taken or not
};

// Ignored (nothing changed) unless a restore runs, the replier was asked, the reply is within
// 28 days of the start and the replier has sent fewer than 32 parts.
std::expected<ReplyOutcome, store::StoreError> on_reply(store::Store& db, std::string_view user,
                                                        const v1::RestoreReply& reply,
                                                        std::int64_t now_ms);

}  // namespace orlind::messenger::restore
