// The group step: the engine loop's entry into v2 groups, once per turn after the outbox
// flush. A round settles the account group key, asks for the heads once per connection,
// sends every group's queued jobs, fetches the log of each due group and hands it to the
// log processing, then runs the admin and member steps and sends the jobs again.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/round_state.h"

namespace orlind::messenger::group_engine {

inline constexpr std::uint32_t kLogFetchLimit = 500;

std::expected<void, EngineError> gv2_step(Engine& engine, Gv2& gv2);
std::expected<void, EngineError> gv2_round(Engine& engine, Gv2& gv2);
// A head the server reported: an unknown 16-byte group becomes a known v2 chat; the group
// is due either way. Other lengths change nothing.
std::expected<void, EngineError> gv2_head(Engine& engine, Gv2& gv2, std::string_view group_id,
                                          std::uint64_t head);

// Puts the group step among the engine's steps and empties the caches on every reload.
std::shared_ptr<Gv2> install(EngineParts& parts);

}  // namespace orlind::messenger::group_engine
