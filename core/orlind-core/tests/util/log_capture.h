#pragma once
// Captures the core's log lines for one test ("[area] level: text") and puts
// the previous sink back at the end.
#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace orlind::util::testing {

class LogCapture {
 public:
  LogCapture() {
    previous_ = set_log_sink([this](LogArea area, LogLevel level, std::string_view text) {
      std::lock_guard lock(m_);
      lines_.push_back("[" + std::string(log_area_name(area)) + "] " +
                       std::string(log_level_name(level)) + ": " + std::string(text));
    });
  }
  ~LogCapture() { set_log_sink(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  // Whether any line holds `part`.
  bool holds(std::string_view part) const {
    std::lock_guard lock(m_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace orlind::util::testing
