#pragma once
// What is known about reaching one server URL on the current network, read
// from the network's stored path record, and the text form in which the way
// that worked is remembered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/failure_kind.h"
#include "net/path_spec.h"
#include "net/strategy/way.h"
#include "store/net_path.h"

namespace orlind::messenger {

// The network layer's ways and path memory are the engine's.
using Way = net::strategy::Way;
using WayKind = net::strategy::WayKind;
using PathMemory = net::strategy::PathMemory;

struct PathMemoryLimits {
  std::int64_t detection_life_ms = 86'400'000;
  std::int64_t name_ok_life_ms = 21'600'000;
};

// The memory for `link` from the network's record. `name_ok_at_ms` is when
// the plain name last worked for this URL on this network, if ever (wall
// clock; a time in the future counts as now).
PathMemory path_memory(const std::optional<store::NetPath>& record, std::string_view link,
                       std::int64_t now_ms, std::optional<std::int64_t> name_ok_at_ms,
                       const PathMemoryLimits& limits = {});

// The stored text of a way: "name", "ip:<addr>", "doh:<addr>", each with an
// optional "@<port>"; "ip" / "ip@<port>" for a pushed node.
std::string way_memory(const Way& way, bool pushed_node);
// Reads a stored way text back; nothing for anything malformed.
std::optional<Way> parse_way(std::string_view text);

// Whitelist mode of a network record: detected and not offline, detected
// less than `life_ms` ago, and not superseded by a later success.
bool whitelist_mode(const store::NetPath& record, std::int64_t now_ms, std::int64_t life_ms);

}  // namespace orlind::messenger
