// Which first-generation group states may follow which. Every device judges a received state
// on its own with these pure functions of the states and the own user id; signatures are
// checked before, by the update handler. A refusal is a short fixed phrase; the verdict only
// uses whether a test passed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "messenger/records/groups/legacy_record.h"

namespace orlind::v1 {
class GroupState;
}  // namespace orlind::v1

namespace orlind::messenger::groups {

// Empty on success, else the first refusal that applies.
using Refusal = std::optional<std::string_view>;

Refusal validate(const v1::GroupState& state);
// May `next` follow `earlier`, judged by the actor's role in `earlier`.
Refusal authorize(const v1::GroupState& earlier, const v1::GroupState& next);
// May `state` be taken without a known predecessor: it lists the own user and its actor is
// an admin or the owner in it.
Refusal authorize_fresh(const v1::GroupState& state, std::string_view me);

// Orders two states of one version: the smaller key wins the fork.
using TieKey = std::tuple<std::string, std::uint32_t, std::array<std::uint8_t, 32>>;
TieKey tie_key(const v1::GroupState& state, std::string_view bytes);

enum class Verdict { Advance = 0, Replace = 1, Hold = 2, Ignore = 3 };

Verdict judge(const Group* current, std::string_view me, const v1::GroupState& next,
              std::string_view next_bytes);

}  // namespace orlind::messenger::groups
