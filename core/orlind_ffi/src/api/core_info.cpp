// Core information and start-up: the version text, core initialisation and the
// group chat id test.

#include <cstdlib>
#include <string_view>

#include "api/bodies.h"
#include "call/guard.h"
#include "call/log.h"
#include "messenger/facade/core.h"

namespace orlind::ffi::fn {

std::expected<std::string, NoError> body(core_core_version&) {
  return std::string("0.1.0");
}

// Sends the core's warnings to the system log, libprotobuf's to the open accounts'
// diagnostic logs, and turns on backtraces in panic texts, unless ORLIND_BACKTRACE=0
// asks not to. The environment is read, never written: other threads may read it at the
// same time.
std::expected<Unit, NoError> body(core_init_app&) {
  log::open_system_log();
  messenger::facade::route_library_log();
  const char* setting = std::getenv("ORLIND_BACKTRACE");
  if (setting != nullptr && std::string_view(setting) == "0") {
    log::warn("ORLIND_BACKTRACE=0 is set: panic answers carry no backtrace");
    enable_backtraces(false);
  } else {
    enable_backtraces(true);
  }
  return Unit{};
}

std::expected<bool, NoError> body(core_is_group_chat& call) {
  return call.chat_id.starts_with("g:");
}

}  // namespace orlind::ffi::fn
