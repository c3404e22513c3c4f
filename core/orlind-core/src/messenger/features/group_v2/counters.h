// Post counters and seen marks of v2 groups, run as jobs on the engine thread like the other
// group operations (operations.h). Engine thread only.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/group_error.h"
#include "messenger/base/values/group_post_counters.h"

namespace orlind::messenger {
class Engine;
}
namespace orlind::messenger::group_engine {
struct Gv2;
}

namespace orlind::messenger::group_v2_ops {

// At most one seen mark per chat in this span, whatever post it names.
inline constexpr std::chrono::seconds kSeenMarkGap{10};

// The palette used when the group's state names none.
const std::vector<std::string>& default_palette();

// A reaction key of the service's answer: hex digit pairs, pairs that are not two hex digits
// skipped and an odd last character ignored.
std::string reaction_key_bytes(std::string_view key);

// Asks the service for the posts' counters; posts without a reference or without a usable
// tag key are left out. Writes nothing.
std::expected<std::vector<GroupPostCounters>, GroupError> counters(
    Engine& engine, group_engine::Gv2& gv2, const std::string& chat_id,
    const std::vector<std::string>& post_ids);

// Queues a seen mark for the post; false when read receipts are off, the chat was marked
// less than kSeenMarkGap ago, or the post has no reference.
std::expected<bool, GroupError> mark_seen(Engine& engine, group_engine::Gv2& gv2,
                                          const std::string& chat_id, const std::string& post_id);

}  // namespace orlind::messenger::group_v2_ops
