#pragma once
// A network-check target and the signed probe list that carries targets and
// detection settings. Both are outside data, read by the strict record codec.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "net/detect/detect_config.h"

namespace orlind::net::netcheck {

inline const std::vector<std::string>& default_steps() {
  static const std::vector<std::string> steps{"https", "ws", "blob"};
  return steps;
}

struct Target {
  std::string id;
  std::string url;
  std::vector<std::string> steps = default_steps();
  std::string https_path = "/healthz";
  std::string blob_path = "/v1/netcheck/blob?size=65536";

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("id", &Target::id), field("url", &Target::url),
                        field("steps", &Target::steps).defaulted(),
                        field("https_path", &Target::https_path).defaulted(),
                        field("blob_path", &Target::blob_path).defaulted());
  }
  bool operator==(const Target&) const = default;
};

struct ProbeList {
  std::uint64_t version = 0;
  std::int64_t issued_at = 0;
  std::optional<detect::DetectConfig> detect;
  std::vector<Target> targets;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(
        field("version", &ProbeList::version), field("issued_at", &ProbeList::issued_at),
        field("detect", &ProbeList::detect), field("targets", &ProbeList::targets).defaulted());
  }

  // One JSON value (object or positional array), only white space after it.
  static std::expected<ProbeList, json::Error> from_json(std::string_view text) {
    return json::from_json<ProbeList>(text);
  }
};

}  // namespace orlind::net::netcheck
