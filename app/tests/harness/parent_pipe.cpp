/*
 * Cuts raw reads of standard input into lines. One process-wide buffer keeps bytes between calls;
 * lineFromParent waits and reads only when it holds no finished line.
 */
#include "parent_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "qt_harness.h"

namespace orlind::testing {
namespace {

std::string& pending() {
  static std::string bytes;
  return bytes;
}

std::optional<QString> takeLine(bool whole) {
  std::string& bytes = pending();
  const auto end = bytes.find('\n');
  if (end == std::string::npos && !whole) return std::nullopt;
  const std::string line = bytes.substr(0, end);
  // Drops the newline too: "a\nb" gives "a" and leaves "b" for later.
  bytes.erase(0, end == std::string::npos ? bytes.size() : end + 1);
  return QString::fromStdString(line).trimmed();
}

}  // namespace

std::optional<QString> lineFromParent(std::chrono::milliseconds step) {
  while (true) {
    if (auto line = takeLine(false)) return line;
    auto readable = [] {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      // The zero timeout keeps the event loop running; a closed pipe also counts as readable, so
      // the read below gets to see the end.
      return ::poll(&p, 1, 0) > 0;
    };
    if (!QmlHarness::waitFor(readable, step)) continue;
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The pipe ended: a last line without its newline still counts.
      if (pending().empty()) return std::nullopt;
      return takeLine(true);
    }
    pending().append(chunk, std::size_t(n));
  }
}

}  // namespace orlind::testing
