// Post counters and seen marks of v2 groups: the engine-side bodies that
// Messenger::group_v2_counters and Messenger::group_v2_mark_seen run through the call frame.
// Engine thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The group state is named by reference only: messenger.h includes this header, and the
// call interface sees no more of the group engine than that name.
namespace orlind::messenger::group_engine {
struct Gv2;
}  // namespace orlind::messenger::group_engine

namespace orlind::messenger {
class Engine;

// What the service counted for one post, its reaction tags turned back into emojis.
struct GroupPostCounters {
  std::string post_id;
  std::uint32_t comments = 0;
  std::vector<std::pair<std::string, std::uint32_t>> reactions;  // by emoji bytes, then count
  std::uint32_t views = 0;
  std::optional<std::string> own_reaction;  // the reaction this device set, if any
  friend bool operator==(const GroupPostCounters&, const GroupPostCounters&) = default;
};

}  // namespace orlind::messenger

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
std::expected<std::vector<GroupPostCounters>, std::string> counters(
    Engine& engine, group_engine::Gv2& gv2, const std::string& chat_id,
    const std::vector<std::string>& post_ids);

// Queues a seen mark for the post; false when read receipts are off, the chat was marked
// less than kSeenMarkGap ago, or the post has no reference.
std::expected<bool, std::string> mark_seen(Engine& engine, group_engine::Gv2& gv2,
                                           const std::string& chat_id,
                                           const std::string& post_id);

}  // namespace orlind::messenger::group_v2_ops
