#include "messenger/engine/attempt_log.h"

#include "net/path_spec.h"
#include "util/log.h"

namespace orlind::messenger {
namespace {

// Ends that are the engine's own choice, not failures.
bool is_failure(const EngineError& error) {
  switch (error.kind) {
    case EngineErrorKind::back_to_preferred:
    case EngineErrorKind::pushed_node:
    case EngineErrorKind::network_changed:
    case EngineErrorKind::parked:
    case EngineErrorKind::closed:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string path_description(std::string_view url) {
  if (url.empty()) return "no path";
  auto path = net::PathSpec::from_url(url);
  if (!path) return "an unusable server address";
  return std::string(path->tls ? "wss://" : "ws://") + path->authority() + path->ws_path;
}

void log_attempt_end(std::string_view url, const EngineError& error, bool was_connected) {
  const std::string line = std::string(was_connected ? "connection to " : "connecting to ") +
                           path_description(url) + (was_connected ? " ended: " : " failed: ") +
                           error.text();
  util::log(util::LogArea::engine, is_failure(error) ? util::LogLevel::warn : util::LogLevel::info,
            line);
}

}  // namespace orlind::messenger
