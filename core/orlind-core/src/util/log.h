#pragma once
// The core's log: one function writes a line of an area at a level; the sink
// that takes the lines can be replaced (the core's set-up installs its own, a
// test captures them), and until then they go to standard error.
// Lines hold error texts and descriptions of endpoints and paths only: never a
// token, a key, a message text or a phone number.
// Lock order: the sink runs under the log's own lock, so a sink must not log.
#include <functional>
#include <string_view>

namespace orlind::util {

enum class LogArea { core, store, net, engine, account, messenger };
enum class LogLevel { debug, info, warn, error };

std::string_view log_area_name(LogArea area);
std::string_view log_level_name(LogLevel level);

using LogSink = std::function<void(LogArea, LogLevel, std::string_view text)>;

// Replaces the sink and gives back the one it replaced; an empty sink means
// standard error.
LogSink set_log_sink(LogSink sink);
// Lines below this level are dropped; info unless set.
void set_log_level(LogLevel lowest);

void log(LogArea area, LogLevel level, std::string_view text);

}  // namespace orlind::util
