#include "messenger/engine/attempt_log.h"

#include "net/path_spec.h"
#include "util/diag_log.h"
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

void log_attempt_end(std::string_view url, const EngineError& error, bool was_connected,
                     util::DiagLog& diag) {
  const std::string line = std::string(was_connected ? "connection to " : "connecting to ") +
                           path_description(url) + (was_connected ? " ended: " : " failed: ") +
                           error.text();
  const auto level = is_failure(error) ? util::LogLevel::warn : util::LogLevel::info;
  util::log(util::LogArea::engine, level, line);
  // A store error ends the connection too, with its cause in the text.
  const bool store = error.is(EngineErrorKind::storage);
  diag.write(store ? util::LogArea::store : util::LogArea::engine,
             store ? util::LogLevel::error : level, line);
}

}  // namespace orlind::messenger
