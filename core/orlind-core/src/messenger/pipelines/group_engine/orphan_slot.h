// The backup server keeps one orphan slot for the account's generations. A rotation of the
// backup root key does not start while a generation under another key holds that slot:
// the rotation would leave it unreadable to every key the account still has.
#pragma once

#include <span>
#include <string_view>

namespace orlind::v1 {
class BackupGeneration;
}  // namespace orlind::v1

namespace orlind::messenger::group_engine {

inline constexpr std::int32_t kOrphanSlotKind = 3;
// The invalid-argument text a rotation stops with when the slot is taken.
inline constexpr std::string_view kOrphanSlotTaken = "orphan slot taken";

// True at the first orphan-slot generation whose key id is not exactly `current_key_id`
// (an 8-byte id; a generation's id of any other length never matches).
bool orphan_slot_taken(std::span<const v1::BackupGeneration> generations,
                       std::string_view current_key_id);

}  // namespace orlind::messenger::group_engine
