#include "shell/window_rest.h"

#include <QQuickWindow>
#include <utility>

namespace orlind::app {

WindowRest::WindowRest(int idleMs, int mostMs, QObject* parent) : QObject(parent), _mostMs(mostMs) {
  _idle.setSingleShot(true);
  _idle.setInterval(idleMs);
  connect(&_idle, &QTimer::timeout, this, [this] {
    disconnect(_frames);
    if (auto rested = std::exchange(_rested, nullptr)) rested();
  });
}

void WindowRest::start(QQuickWindow* window, std::function<void()> rested) {
  stop();
  if (!window) return;
  _rested = std::move(rested);
  // The frames may be signalled on the render thread: the wait starts over on this one's.
  _frames = connect(
      window, &QQuickWindow::frameSwapped, this,
      [this] {
        if (_idle.isActive() && _since.elapsed() < _mostMs) _idle.start();
      },
      Qt::QueuedConnection);
  _since.start();
  _idle.start();
}

void WindowRest::stop() {
  disconnect(_frames);
  _idle.stop();
  _rested = nullptr;
}

}  // namespace orlind::app
