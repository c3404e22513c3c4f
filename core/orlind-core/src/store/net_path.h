#pragma once

// What the device remembers of one network: the path that worked, the path
// that was blocked, and the last detection report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace orlind::store {

struct NetPath {
  std::string network;
  std::optional<std::string> path;
  std::optional<std::int64_t> worked_at_ms;
  std::optional<std::string> route;
  std::optional<std::string> blocked_path;
  std::optional<std::string> block;
  std::optional<std::int64_t> blocked_at_ms;
  std::optional<std::string> detected_path;
  std::vector<std::string> detected;
  std::optional<std::int64_t> detected_at_ms;

  static constexpr auto json_fields() {
    using json::field;
    using N = NetPath;
    return json::fields(
        field("network", &N::network), field("path", &N::path),
        field("worked_at_ms", &N::worked_at_ms).write_null(), field("route", &N::route),
        field("blocked_path", &N::blocked_path), field("block", &N::block),
        field("blocked_at_ms", &N::blocked_at_ms).write_null(),
        field("detected_path", &N::detected_path), field("detected", &N::detected).omit_empty(),
        field("detected_at_ms", &N::detected_at_ms).write_null());
  }

  bool operator==(const NetPath&) const = default;
};

// Compact JSON of the record, keys in field order.
std::string net_path_to_json(const NetPath& record);
// Reads the JSON back; nothing on any fault (the caller reports the label).
std::optional<NetPath> net_path_from_json(std::string_view json);

}  // namespace orlind::store
