// Runs the test service on its own, for manual runs and for tests that want it
// as a child process. Prints its URLs, signing key and CA, then serves until
// standard input closes. Its log (verification codes among it, so a person can
// type them in) goes to standard error.
//
// With --local it is the local service for people: the state is kept in a file under
// the user's data folder, so accounts survive a restart; the plain port is a fixed one;
// the log also goes to a file beside the state; and an interrupt or termination signal
// ends it as closing standard input does, with the state saved.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "service.h"

namespace {

constexpr std::uint16_t kDefaultLocalPort = 47380;

struct LocalArgs {
  std::filesystem::path data_dir;
  std::uint16_t port = kDefaultLocalPort;
};

int usage() {
  std::cerr << "usage: orlind-test-service [--local [--data-dir DIR] [--port N]]\n"
               "  --local     keep the state in DIR/state (default: $XDG_DATA_HOME or\n"
               "              ~/.local/share, then orlind-local-service), listen on\n"
               "              http://127.0.0.1:N (default "
            << kDefaultLocalPort << "; 0 takes a free one), log to DIR/service.log too\n";
  return 2;
}

std::optional<std::filesystem::path> default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::filesystem::path(xdg) / "orlind-local-service";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "share" / "orlind-local-service";
  return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Waits until standard input closes or one of the blocked signals comes.
void serve_until_told(int signals) {
  char buf[256];
  while (true) {
    pollfd fds[2] = {{0, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<LocalArgs> local;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--local") {
      if (!local) local.emplace();
    } else if ((arg == "--data-dir" || arg == "--port") && i + 1 < argc && local) {
      const std::string_view value = argv[++i];
      if (arg == "--data-dir") {
        if (value.empty()) return usage();
        local->data_dir = std::filesystem::absolute(std::filesystem::path(value));
      } else {
        auto port = parse_port(value);
        if (!port) {
          std::cerr << "orlind-test-service: not a port: " << value << "\n";
          return 2;
        }
        local->port = *port;
      }
    } else {
      return usage();
    }
  }

  orlind::testsvc::Options options;
  int signals = -1;
  int log_fd = -1;
  std::mutex log_mutex;
  if (local) {
    if (local->data_dir.empty()) {
      auto dir = default_data_dir();
      if (!dir) {
        std::cerr << "orlind-test-service: no data folder (neither XDG_DATA_HOME nor HOME is "
                     "set); give one with --data-dir\n";
        return 1;
      }
      local->data_dir = *dir;
    }
    options.state_file = (local->data_dir / "state").string();
    options.plain_port = local->port;
    // The signals wait for the main thread; blocked before any thread starts, so none of
    // the service's threads takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signals < 0) {
      std::cerr << "orlind-test-service: cannot wait for signals\n";
      return 1;
    }
  }
  options.log = [&log_fd, &log_mutex](std::string_view line) {
    std::lock_guard lock(log_mutex);
    std::cerr << "orlind-test-service: " << line << "\n";
    if (log_fd >= 0) {
      const std::string text = std::string(line) + "\n";
      (void)!::write(log_fd, text.data(), text.size());
    }
  };
  auto svc = orlind::testsvc::TestService::start(std::move(options));
  if (!svc) {
    std::cerr << "orlind-test-service: " << svc.error().message << "\n";
    return 1;
  }
  std::filesystem::path log_path;
  if (local) {
    // The folder was made private by the start; the log lives beside the state.
    log_path = local->data_dir / "service.log";
    const int fd =
        ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::cerr << "orlind-test-service: cannot open " << log_path.string() << "\n";
      return 1;
    }
    std::lock_guard lock(log_mutex);
    log_fd = fd;
  }
  std::cout << "https " << (*svc)->https_url() << "\n"
            << "http " << (*svc)->http_url() << "\n"
            << "signing-key " << (*svc)->signing_key_base64() << "\n";
  if (local) {
    std::cout << "state " << (local->data_dir / "state").string() << "\n"
              << "log " << log_path.string() << "\n";
  }
  std::cout << (*svc)->ca_pem() << std::flush;
  if (local) {
    serve_until_told(signals);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  (*svc)->stop();
  return 0;
}
