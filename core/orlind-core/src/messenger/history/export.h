#pragma once
// Writes the history archive of the open messenger's store into a file: header, own
// profile, contacts, group records, then per chat (most recently active first) its
// exportable messages newest first and its chat record, then the end record. The store
// lock is taken step by step and never held while the file is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "messenger/messenger_error.h"
#include "store/store.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::history {

struct ExportPlan {
  std::uint64_t soft_limit_bytes = 0;
  std::uint64_t hard_limit_bytes = 0;
  std::uint32_t max_messages_per_chat = 0;
  bool keep_thumbnails = true;

  // A newly linked device's plan.
  static ExportPlan for_link() { return {67'108'864, 67'108'864, 3000, true}; }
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
