// The engine-side bodies of the v2 group operations of `Messenger` (group_v2_ops.cpp runs
// them through the call frame). Engine thread only; each answers a value or the one text
// the application shows after "group: ".
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "messenger/group_engine/round_state.h"
#include "messenger/group_v2_info.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_v2_ops {

// The group's summary; absent when the chat has no v2 group record. Reads only.
std::expected<std::optional<GroupV2Info>, std::string> info(Engine& engine, group_engine::Gv2& gv2,
                                                            const std::string& chat_id);

// Proposes and posts a state with the new name, and makes the group round due.
std::expected<void, std::string> rename(Engine& engine, group_engine::Gv2& gv2,
                                        const std::string& chat_id, const std::string& name);

}  // namespace orlind::messenger::group_v2_ops
