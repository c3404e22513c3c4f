#include "util/diag_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace orlind::util {
namespace {

// The logs open in this process, for the lines of process-wide libraries.
struct OpenLogs {
  std::mutex mutex;
  std::vector<DiagLog*> logs;
  RateGate gate{kLibraryLines, std::chrono::minutes(1)};
};

OpenLogs& open_logs() {
  static OpenLogs* logs = new OpenLogs;  // never destroyed: a log may close during exit
  return *logs;
}

void register_log(DiagLog* log) {
  auto& o = open_logs();
  std::lock_guard lock(o.mutex);
  if (std::find(o.logs.begin(), o.logs.end(), log) == o.logs.end()) o.logs.push_back(log);
}

void unregister_log(DiagLog* log) {
  auto& o = open_logs();
  std::lock_guard lock(o.mutex);
  std::erase(o.logs, log);
}

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms.count() % 1000));
  return buf;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string clean_log_text(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), DiagLog::kMaxLine));
  std::size_t pos = 0;
  while (pos < text.size() && out.size() < DiagLog::kMaxLine + 4) {
    const auto c = next_scalar(text, pos);
    if (!c) {
      append_utf8(out, U'\uFFFD');
    } else if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F) || *c == 0x2028 || *c == 0x2029) {
      out += ' ';
    } else {
      append_utf8(out, *c);
    }
  }
  out.resize(cut_bytes(out, DiagLog::kMaxLine).size());
  return out;
}

DiagLog::~DiagLog() { close(); }

bool DiagLog::open(const std::filesystem::path& file, std::uint64_t max_bytes) {
  close();
  {
    std::lock_guard lock(mutex_);
    path_ = file;
    max_bytes_ = max_bytes;
    if (!open_locked()) return false;
  }
  register_log(this);
  return true;
}

bool DiagLog::open_locked() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void DiagLog::rotate_locked() {
  ::close(fd_);
  fd_ = -1;
  std::filesystem::path older = path_;
  older += ".1";
  std::error_code ec;
  std::filesystem::rename(path_, older, ec);
  // A file that cannot be moved aside is started again rather than left to grow.
  if (ec) std::filesystem::remove(path_, ec);
  (void)open_locked();
}

void DiagLog::close() {
  unregister_log(this);
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DiagLog::is_open() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

void DiagLog::write(LogArea area, LogLevel level, std::string_view text) {
  std::string line = utc_now();
  line += ' ';
  line += log_level_name(level);
  line += ' ';
  line += log_area_name(area);
  line += ": ";
  line += clean_log_text(text);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  if (size_ > 0 && size_ + line.size() > max_bytes_) {
    rotate_locked();
    if (fd_ < 0) return;
  }
  if (write_all(fd_, line)) size_ += line.size();
}

RateGate::Verdict RateGate::admit(MonoTime now) {
  if (!started_ || now - window_start_ >= window_ || now < window_start_) {
    started_ = true;
    window_start_ = now;
    passed_ = 0;
  }
  if (passed_ >= limit_) {
    ++held_back_;
    return {};
  }
  ++passed_;
  return {true, std::exchange(held_back_, 0)};
}

void write_to_open_logs(LogArea area, LogLevel level, std::string_view text) {
  auto& o = open_logs();
  std::lock_guard lock(o.mutex);
  const auto verdict = o.gate.admit(std::chrono::steady_clock::now());
  if (!verdict.pass) return;
  std::vector<std::string> lines;
  if (verdict.held_back > 0)
    lines.push_back(std::to_string(verdict.held_back) + " earlier library lines were dropped");
  lines.emplace_back(text);
  for (const auto& l : lines) {
    if (o.logs.empty()) {
      const std::string out = "orlind [" + std::string(log_area_name(area)) + "] " +
                              std::string(log_level_name(level)) + ": " + clean_log_text(l) + "\n";
      std::fwrite(out.data(), 1, out.size(), stderr);
    }
    for (DiagLog* log : o.logs) log->write(area, level, l);
  }
}

}  // namespace orlind::util
