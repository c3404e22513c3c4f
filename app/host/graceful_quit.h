#pragma once

// How the program ends: on the last window closing, and on SIGTERM, SIGINT or SIGHUP (a
// session that logs out, `kill`, Ctrl+C in a terminal), the app's farewells run first (a group
// call's leave reaches the others, rather than their noticing the silence seconds later), then
// the event loop quits. The farewells get `limitMs` at most; a second signal while they run
// quits at once.
//
// A signal only writes a byte to a socket pair (all a handler may do); the notifier on the
// other end reads it on the UI thread.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace orlind::app {
class QuitFarewells;
}

namespace orlind::host {

class GracefulQuit : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFarewellLimitMs = 3'000;

  // `quit` ends the event loop (QCoreApplication::quit when not given).
  GracefulQuit(app::QuitFarewells& farewells, std::function<void()> quit = {},
               int limitMs = kFarewellLimitMs, QObject* parent = nullptr);
  ~GracefulQuit() override;

  // Takes SIGTERM, SIGINT and SIGHUP from now on, for as long as this object lives (one at a
  // time in a process). False when the socket pair could not be made.
  bool takeSignals();
  // Says the farewells, then quits; a second request quits at once.
  void request();
  bool requested() const { return _requested; }

 private:
  app::QuitFarewells& _farewells;
  std::function<void()> _quit;
  int _limitMs;
  bool _requested = false;
  bool _quitting = false;
  int _fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace orlind::host
