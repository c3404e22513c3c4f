#pragma once

// The core's few warnings of the call interface go to the system log, never to
// stdout. Callers pass only ids, names and counts: never argument bytes.

#include <string_view>

namespace orlind::ffi::log {

void warn(std::string_view text);
// From core initialisation on, the log names this program and its process id.
void open_system_log();

}  // namespace orlind::ffi::log
