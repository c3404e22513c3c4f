// The group bodies the inbound pipeline set aside for the group engine (meta value
// "group_deferred": sender, device and content of each, in arrival order). The group step
// takes the ones it handles (key shares of the account's own devices, members' key and
// rotation requests and consent answers) and leaves every other body where it is for the
// parts that handle it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/engine_error.h"
#include "messenger/group_engine/round_state.h"

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

struct DeferredBody {
  std::string sender;
  std::uint32_t device = 0;
  std::string content;  // an encoded Content
  friend bool operator==(const DeferredBody&, const DeferredBody&) = default;
};

// The entries that read whole, and the bytes after the last of them (kept as they are).
struct DeferredList {
  std::vector<DeferredBody> bodies;
  std::string rest;
};
DeferredList parse_deferred(std::string_view bytes);
std::string encode_deferred(const DeferredList& list);

std::expected<void, EngineError> take_deferred_bodies(Engine& engine, Gv2& gv2);

}  // namespace orlind::messenger::group_engine
