#include "net/detect/detect_config.h"

namespace orlind::net::detect {

std::expected<DetectConfig, json::Error> DetectConfig::from_json(std::string_view text) {
  json::Reader r(text);
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::object) return r.fail(json::ErrorKind::wrong_type, "expected an object");
  return json::from_json<DetectConfig>(text);
}

std::string DetectConfig::to_json() const { return json::to_json(*this).value_or(std::string()); }

}  // namespace orlind::net::detect
