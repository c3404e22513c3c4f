#pragma once
// Applies a history archive to the open messenger's store, in batches of at most 200
// records, each one transaction under the store lock: only what is missing or newer is
// added, so running the same archive again adds nothing twice. The first record must be
// a header of this account. Every line is read and checked before the first batch, so a
// damaged archive adds nothing; a store failure in a batch leaves nothing of that batch
// behind, and the batches before it stay.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "messenger/base/messenger_error.h"
#include "messenger/features/history/archive.h"
#include "store/store.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::history {

inline constexpr std::string_view kArchiveMissing = "history archive missing";
inline constexpr std::string_view kArchiveUnreadable = "history archive unreadable";
inline constexpr std::string_view kArchiveDamaged = "history archive damaged";
inline constexpr std::string_view kArchiveNewer = "history archive from a newer app";
inline constexpr std::string_view kOtherAccount = "history of another account";

struct ImportHooks {
  // Asked before every batch; false stops the import (as closing).
  std::function<bool()> proceed;
  // Told the bytes consumed after every committed batch.
  std::function<void(std::uint64_t)> progress;
};

struct ImportCount {
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
};

// What one batch touched, for the events sent after its commit.
struct Touched {
  std::set<std::string> chats;
  std::set<std::string> groups;
  std::set<std::string> message_chats;
  std::uint32_t messages = 0;
  bool own_profile = false;
};

// The state version of a stored group record; none when it is not one.
std::optional<std::uint64_t> group_version(std::span<const std::uint8_t> data);

// One record applied to the store (the caller holds the transaction).
std::expected<void, MessengerError> apply(store::Store& db, std::string_view me,
                                          const Record& record, Touched& touched);

std::expected<ImportCount, MessengerError> import(Shared& shared, const std::filesystem::path& path,
                                                  bool skip_groups, const ImportHooks& hooks);

}  // namespace orlind::messenger::history
