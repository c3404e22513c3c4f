#include "net/detect/detect_config.h"

#include "net/json_shape.h"

namespace orlind::net::detect {

std::expected<DetectConfig, json::Error> DetectConfig::from_json(std::string_view text) {
  return from_json_shaped<DetectConfig>(text, json::Kind::object, "expected an object");
}

std::string DetectConfig::to_json() const { return json::to_json(*this).value_or(std::string()); }

}  // namespace orlind::net::detect
