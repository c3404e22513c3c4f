// What a backup's callers are answered: the state of the uploads and a restore's outcome,
// apart from the uploads and restores that fill them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlind::messenger::backup {

struct Status {
  std::int64_t last_upload_ms = 0;
  std::uint64_t generation = 0;
  std::uint64_t size = 0;
  std::int64_t dirty_since_ms = 0;
  std::optional<std::string> error;
  bool due_now = false;        // counting a data change at once
  bool due_debounced = false;  // counting a data change once it is two minutes old
  bool operator==(const Status&) const = default;
};

struct RestoreOutcome {
  std::uint64_t generation = 0;
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  bool restored = false;
  bool profile_named = false;  // the own profile has a name that is not blank
  bool orphan = false;         // a generation the service keeps only for a while (kind 3)
  bool operator==(const RestoreOutcome&) const = default;
};

}  // namespace orlind::messenger::backup
