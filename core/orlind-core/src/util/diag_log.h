#pragma once
// The diagnostic log of one open account: a file in the account's private folder that the
// person can attach to a report. It says what the core refused or failed at and why
// (envelopes dropped or forged, devices refused, store errors), never a secret and never a
// message text: callers write identifiers, counts and error texts only. Every line is cut
// to `kMaxLine` bytes and its control characters are replaced, so a text that came from
// outside cannot forge a line.
//
// The file is made 0600 and never opened through a link. When a line would take it past
// its bound it becomes "<name>.1" (replacing the older one) and a new file starts, so the
// two never hold much more than twice the bound.
//
// Each open messenger has its own log; writes from any thread take the log's own lock.
// Lines of a library that logs for the whole process (libprotobuf) reach every open log
// through `write_to_open_logs`, at a bounded rate.
//
// Lock order: the list of open logs before a log's own lock; nothing is called under a
// log's lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/log.h"

namespace orlind::util {

class DiagLog {
 public:
  static constexpr std::uint64_t kDefaultMaxBytes = 512 * 1024;
  static constexpr std::size_t kMaxLine = 600;

  // Closed: writes nothing until opened.
  DiagLog() = default;
  ~DiagLog();
  DiagLog(const DiagLog&) = delete;
  DiagLog& operator=(const DiagLog&) = delete;

  // Opens `file` for appending, creating it 0600 (an existing file is made 0600 too).
  // False when it cannot be opened (a link, a folder, no room): the log stays closed and
  // the messenger works on without it.
  bool open(const std::filesystem::path& file, std::uint64_t max_bytes = kDefaultMaxBytes);
  void close();
  bool is_open() const;

  // One line: UTC time, level, area and the cleaned text.
  void write(LogArea area, LogLevel level, std::string_view text);

 private:
  bool open_locked();
  void rotate_locked();

  mutable std::mutex mutex_;
  std::filesystem::path path_;
  std::uint64_t max_bytes_ = kDefaultMaxBytes;
  std::uint64_t size_ = 0;
  int fd_ = -1;
};

// At most `limit` lines in each `window`; what comes beyond is counted, and the first line
// let through after such a gap is told how many were held back.
class RateGate {
 public:
  RateGate(std::size_t limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}

  struct Verdict {
    bool pass = false;
    std::uint64_t held_back = 0;  // lines dropped before this one; set only when it passes
  };
  Verdict admit(MonoTime now);

 private:
  std::size_t limit_;
  std::chrono::milliseconds window_;
  MonoTime window_start_{};
  bool started_ = false;
  std::size_t passed_ = 0;
  std::uint64_t held_back_ = 0;
};

// Lines of a process-wide library go to every open log, at most `kLibraryLines` a minute
// together; with no log open they go to standard error at the same rate.
inline constexpr std::size_t kLibraryLines = 30;
void write_to_open_logs(LogArea area, LogLevel level, std::string_view text);

// The text as a log line holds it: control characters replaced by spaces, invalid UTF-8
// replaced, cut to `kMaxLine` bytes at a character boundary.
std::string clean_log_text(std::string_view text);

}  // namespace orlind::util
