#pragma once
// Writes the history archive of the open messenger's store into a file: header, own
// profile, contacts, group records, then per chat (most recently active first) its
// exportable messages newest first and its chat record, then the end record. The store
// lock is taken step by step and never held while the file is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "store/store.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::history {

// How much of the store goes into an archive. Budgets are compared with the bytes written
// so far; contacts, group records and extra lines always go in whole.
struct ExportPlan {
  // Messages sent at or after this are recent; older ones only while the chat has fewer
  // than `older_messages_per_chat` written.
  std::optional<std::int64_t> recent_since_ms;
  // Once the archive holds this many bytes, contact photos are left out.
  std::optional<std::uint64_t> avatar_budget_bytes;
  // The caller's own complete JSON lines, written as they are after the group records.
  std::vector<std::string> extra_lines;
  // Reaching it ends the paging of messages.
  std::uint64_t soft_limit_bytes = 0;
  // While below it (or the soft limit, if larger) every chat still brings one message.
  std::uint64_t hard_limit_bytes = 0;
  std::uint32_t max_messages_per_chat = 0;
  std::uint32_t older_messages_per_chat = 0;
  // Media that is not recent is not paged in (the newest of it is the chat's fallback),
  // and a chat pages at most ten counted pages.
  bool defer_media = false;
  bool keep_thumbnails = true;

  // A newly linked device's plan, also the adoption's.
  static ExportPlan for_link() {
    ExportPlan plan;
    plan.soft_limit_bytes = 67'108'864;
    plan.hard_limit_bytes = 67'108'864;
    plan.max_messages_per_chat = 3000;
    return plan;
  }
};

struct ExportSummary {
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  bool truncated = false;
};

inline constexpr std::string_view kCannotWrite = "cannot write the history archive";

// The file is created 0600 (it holds every attachment key in the clear until sealed).
std::expected<ExportSummary, MessengerError> export_with(Shared& shared,
                                                         const std::filesystem::path& path,
                                                         const ExportPlan& plan);
// The same from a store that no one else has open (an earlier profile's), without a lock.
std::expected<ExportSummary, MessengerError> export_store(store::Store& db,
                                                          const std::filesystem::path& path,
                                                          const std::string& user_id,
                                                          std::int64_t created_at_ms,
                                                          const ExportPlan& plan);

}  // namespace orlind::messenger::history
