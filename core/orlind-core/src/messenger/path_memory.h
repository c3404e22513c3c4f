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
#include "store/net_path.h"

namespace orlind::messenger {

// How one attempt reached the server.
struct Way {
  enum class Kind : std::uint8_t { name = 0, ip = 1, doh = 2 };
  std::optional<std::uint16_t> port;
  Kind kind = Kind::name;
  std::optional<net::IpAddress> addr;  // for ip and doh

  bool plain() const { return !port && kind == Kind::name; }
  bool operator==(const Way&) const = default;
};

// The path with the way applied: the port override and the fixed address.
net::PathSpec apply_way(net::PathSpec base, const Way& way);

struct PathMemory {
  std::optional<Way> way;
  std::optional<net::FailureKind> expected;
  bool doh_blocked = false;
  bool whitelist = false;
  std::optional<net::FailureKind> verdict;
  bool operator==(const PathMemory&) const = default;
};

struct PathMemoryLimits {
  std::int64_t detection_life_ms = 86'400'000;
  std::int64_t name_ok_life_ms = 21'600'000;
};

// The memory for `link` from the network's record. `name_ok_at_ms` is when
// the plain name last worked for this URL on this network, if ever.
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

// Process-wide record of when the plain name of a URL last worked on a network.
void note_name_ok(const std::optional<std::string>& network, const std::string& url,
                  std::int64_t at_ms);
std::optional<std::int64_t> name_ok_at(const std::optional<std::string>& network,
                                       const std::string& url);

}  // namespace orlind::messenger
