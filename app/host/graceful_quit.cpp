/*
 * Brings signals and direct calls together in request(), which starts the farewells and then calls
 * the quit callback. Two flags keep the order: _requested marks the farewells as started,
 * _quitting the callback as called, so it runs once at most. The handler finds the live object
 * only through one global descriptor.
 */
#include "graceful_quit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>

#include "shell/quit_farewells.h"
#include "shell/startup_log.h"

namespace orlind::host {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// -1 while no object takes signals; the handler then returns without writing.
std::atomic<int> g_wakeFd{-1};

void onSignal(int) {
  const int fd = g_wakeFd.load();
  if (fd < 0) return;
  // The handler can interrupt code between a failed call and its look at errno, so the value is
  // put back.
  const int saved = errno;
  const char byte = 1;
  // The socket does not block: with a full buffer the byte is dropped, but the unread ones already
  // wake the notifier.
  [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

GracefulQuit::GracefulQuit(app::QuitFarewells& farewells, std::function<void()> quit, int limitMs,
                           QObject* parent)
    : QObject(parent), _farewells(farewells), _quit(std::move(quit)), _limitMs(limitMs) {
  if (!_quit) _quit = [] { QCoreApplication::quit(); };
}

GracefulQuit::~GracefulQuit() {
  if (_fds[0] < 0) return;
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  // Default handling returns before the descriptors are closed, so that later signals do not reach
  // onSignal with a closed one.
  for (int s : kSignals) ::sigaction(s, &plain, nullptr);
  g_wakeFd.store(-1);
  _notifier.reset();
  ::close(_fds[0]);
  ::close(_fds[1]);
}

bool GracefulQuit::takeSignals() {
  if (_fds[0] >= 0) return true;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, _fds) != 0) return false;
  g_wakeFd.store(_fds[0]);
  _notifier = std::make_unique<QSocketNotifier>(_fds[1], QSocketNotifier::Read);
  connect(_notifier.get(), &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Reads until the socket is empty, else the notifier would fire again for the same bytes.
    while (::read(_fds[1], bytes, sizeof bytes) > 0) {
    }
    request();
  });
  struct sigaction handled {};
  handled.sa_handler = &onSignal;
  sigemptyset(&handled.sa_mask);
  handled.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &handled, nullptr);
  return true;
}

void GracefulQuit::request() {
  if (_quitting) return;
  // The farewells' own callback may still come after this; it finds _quitting set and does
  // nothing.
  if (_requested) {
    _quitting = true;
    return _quit();
  }
  _requested = true;
  app::startupLog(QStringLiteral("quit: saying goodbye"));
  _farewells.run(_limitMs, [this] {
    if (_quitting) return;
    _quitting = true;
    _quit();
  });
}

}  // namespace orlind::host
