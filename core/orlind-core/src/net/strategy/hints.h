#pragma once
// Dialling hints: what a signed server list or a pushed route says about how
// to reach a URL (addresses, ports, names), and the base path built with it.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoints/server_entry.h"
#include "net/strategy/way.h"

namespace orlind::net::strategy {

struct Hint {
  endpoints::ServerEntry entry;
  bool pushed = false;  // the entry is a pushed node
};

// Replaces the process-wide hint list (each `url` cleaned); empty empties it.
void set_hints(std::vector<endpoints::ServerEntry> entries);
std::vector<endpoints::ServerEntry> hints();

namespace route_hints {
// The pushed nodes' entries, consulted before the server list.
void set(std::vector<endpoints::ServerEntry> entries);
std::vector<endpoints::ServerEntry> get();
}  // namespace route_hints

// The hint for a URL (compared cleaned): a pushed node first, then the
// server list.
std::optional<Hint> hint_for(std::string_view url);

// The URL's path with the hint applied. Fails with the reason when the URL
// does not parse, or "pushed node without an address".
std::expected<BasePath, std::string> base_path(std::string_view url, const std::optional<Hint>& hint);

}  // namespace orlind::net::strategy
