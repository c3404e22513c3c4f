#include "net/endpoints/server_entry.h"

#include "net/json_shape.h"

namespace orlind::net::endpoints {

std::expected<ServerEntry, json::Error> ServerEntry::from_json(std::string_view text) {
  return json::from_json<ServerEntry>(text);
}

std::string ServerEntry::to_json() const {
  // Only texts and integers: writing cannot fail.
  return json::to_json(*this).value_or(std::string());
}

std::expected<std::vector<ServerEntry>, json::Error> server_entries_from_json(std::string_view text) {
  return from_json_shaped<std::vector<ServerEntry>>(text, json::Kind::array,
                                                   "expected an array of server entries");
}

std::string server_entries_to_json(const std::vector<ServerEntry>& entries) {
  return json::to_json(entries).value_or(std::string("[]"));
}

}  // namespace orlind::net::endpoints
