#pragma once
// Process-wide tables of pushed nodes: their identifiers by URL, and the
// revoked route-certificate identifiers.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlind::net::routes {

namespace registry {
// Replaces the (identifier, URL) pairs; identifiers are "rt:" + handle in hex.
void set(std::vector<std::pair<std::string, std::string>> ids);
std::vector<std::pair<std::string, std::string>> get();
}  // namespace registry

// The identifier of the pushed node a URL belongs to; the URL is compared
// with white space around it and trailing "/" removed.
std::optional<std::string> pushed_id(std::string_view url);

// The link identifier under which paths are recorded for a URL: its pushed
// node's identifier, or the URL.
std::string public_name(std::string_view url);

namespace revoked_global {
// Adds identifiers (0 is never an identifier and is skipped).
void add(const std::vector<std::uint32_t>& ids);
std::set<std::uint32_t> get();
bool contains(std::uint32_t id);
}  // namespace revoked_global

}  // namespace orlind::net::routes
