#pragma once
// The detection settings carried by the signed probe list.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace orlind::net::detect {

struct DetectConfig {
  std::vector<std::string> control_home;
  std::vector<std::string> control_foreign;
  std::string neutral_sni;
  std::vector<std::string> stun;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("control_home", &DetectConfig::control_home).defaulted(),
                        field("control_foreign", &DetectConfig::control_foreign).defaulted(),
                        field("neutral_sni", &DetectConfig::neutral_sni).defaulted(),
                        field("stun", &DetectConfig::stun).defaulted());
  }

  // One JSON object; every key optional, others ignored, a repeated key refused.
  static std::expected<DetectConfig, json::Error> from_json(std::string_view text);
  // Compact JSON with all four keys in this order.
  std::string to_json() const;

  bool operator==(const DetectConfig&) const = default;
};

}  // namespace orlind::net::detect
