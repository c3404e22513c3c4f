// The one read path for usable epoch keys, the history walk one epoch back, and an admin's
// note of a member's key request. A stored key is handed out only after it matched the
// commitment of the newest verified state of its epoch. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/epoch_keys.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// The epoch's key when it is stored and matches the chain; nothing otherwise.
std::expected<std::optional<group_keys::EpochKey>, EngineError> epoch_key(
    Engine& engine, Gv2& gv2, const std::string& chat_id, std::uint64_t epoch);

// Opens the history link of `epoch` with that epoch's history key and keeps the previous
// epoch's keys, unless a key for it is held already. A link that does not open changes
// nothing.
std::expected<void, EngineError> walk_history(Engine& engine, Gv2& gv2, const std::string& chat_id,
                                              std::uint64_t epoch, std::string_view link);

// A member's request for the current epoch's key, taken only by an admin device from a
// known, unrevoked device of a user with a settled admin-roster entry; the member is then
// wrapped for again in a following round.
struct KeyRequest {
  std::string group_id;
  std::uint64_t epoch = 0;
  std::string sender_user_id;
  std::string sender_device_key;  // 32 bytes
};
using DeviceKnown = std::function<std::expected<bool, EngineError>(const std::string& user_id,
                                                                   const std::string& device_key)>;
std::expected<void, EngineError> record_key_request(Engine& engine, Gv2& gv2,
                                                    const KeyRequest& request,
                                                    const DeviceKnown& known);

}  // namespace orlind::messenger::group_engine
