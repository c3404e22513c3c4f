#include "util/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace orlind::util {
namespace {

struct LogState {
  std::mutex m;
  LogSink sink;
  std::atomic<int> lowest{static_cast<int>(LogLevel::info)};
};

LogState& state() {
  static LogState s;
  return s;
}

void to_stderr(LogArea area, LogLevel level, std::string_view text) {
  std::string line = "orlind [";
  line += log_area_name(area);
  line += "] ";
  line += log_level_name(level);
  line += ": ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view log_area_name(LogArea area) {
  switch (area) {
    case LogArea::core:
      return "core";
    case LogArea::store:
      return "store";
    case LogArea::net:
      return "net";
    case LogArea::engine:
      return "engine";
    case LogArea::account:
      return "account";
    case LogArea::messenger:
      return "messenger";
  }
  return "core";
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::warn:
      return "warn";
    case LogLevel::error:
      return "error";
  }
  return "info";
}

LogSink set_log_sink(LogSink sink) {
  auto& s = state();
  std::lock_guard lock(s.m);
  std::swap(s.sink, sink);
  return sink;
}

void set_log_level(LogLevel lowest) {
  state().lowest.store(static_cast<int>(lowest));
}

void log(LogArea area, LogLevel level, std::string_view text) {
  auto& s = state();
  if (static_cast<int>(level) < s.lowest.load()) return;
  std::lock_guard lock(s.m);
  try {
    if (s.sink) {
      s.sink(area, level, text);
    } else {
      to_stderr(area, level, text);
    }
  } catch (...) {
    // A failing sink loses the line, never the caller's work.
  }
}

}  // namespace orlind::util
