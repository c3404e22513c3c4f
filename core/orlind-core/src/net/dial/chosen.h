#pragma once
// Paths pinned by adoption: later dials to a pinned host and port go the way
// that worked.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "net/path_spec.h"

namespace orlind::net::dial {

namespace chosen {
// Appends (port, path) to the pinned paths.
void pin(std::uint16_t port, PathSpec path);
// The pinned path for a TLS flag, host (ASCII case ignored) and port.
std::optional<PathSpec> find(bool tls, std::string_view host, std::uint16_t port);
std::vector<std::pair<std::uint16_t, PathSpec>> all();
}  // namespace chosen

// Removes every pinned entry with this TLS flag and port whose path's host
// equals `host`, ignoring ASCII case.
void clear_chosen(bool tls, std::string_view host, std::uint16_t port);

}  // namespace orlind::net::dial
