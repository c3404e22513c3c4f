#pragma once
// One server of a signed server list, and the dialling hints made of them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace orlind::net::endpoints {

struct ServerEntry {
  std::string url;
  std::vector<std::string> ips;
  std::optional<std::string> sni;
  std::optional<std::string> host;
  std::optional<std::string> ws_path;
  std::optional<std::string> kind;
  std::optional<std::string> country;
  std::optional<std::int64_t> expires;  // Unix seconds
  std::optional<std::int64_t> weight;
  std::optional<std::uint16_t> port;
  std::vector<std::uint16_t> ports;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("url", &ServerEntry::url),
                        field("ips", &ServerEntry::ips).omit_empty(),
                        field("sni", &ServerEntry::sni), field("host", &ServerEntry::host),
                        field("ws_path", &ServerEntry::ws_path), field("kind", &ServerEntry::kind),
                        field("country", &ServerEntry::country),
                        field("expires", &ServerEntry::expires),
                        field("weight", &ServerEntry::weight), field("port", &ServerEntry::port),
                        field("ports", &ServerEntry::ports).omit_empty());
  }

  // One entry (object or positional array); nothing but white space may follow.
  static std::expected<ServerEntry, json::Error> from_json(std::string_view text);
  // Compact JSON in field order; absent and empty members left out.
  std::string to_json() const;

  bool operator==(const ServerEntry&) const = default;
};

// A JSON array of entries with nothing but white space after it.
std::expected<std::vector<ServerEntry>, json::Error> server_entries_from_json(std::string_view text);
std::string server_entries_to_json(const std::vector<ServerEntry>& entries);

}  // namespace orlind::net::endpoints
