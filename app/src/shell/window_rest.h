#pragma once

// The wait for a window to rest: once started, `rested` runs when the window has gone `idleMs`
// without drawing a frame. Each frame starts the wait over, until `mostMs` have passed since
// the start: a window that never rests (a running animation) is waited for no longer, and
// `rested` then runs `idleMs` after that at most. Work that can wait runs then, never among the
// frames of a start, a scroll or a page's first moments.

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>

class QQuickWindow;

namespace orlind::app {

class WindowRest : public QObject {
 public:
  WindowRest(int idleMs, int mostMs, QObject* parent = nullptr);

  // Starts the wait over, for `window`'s frames; `rested` runs once, unless stopped first.
  void start(QQuickWindow* window, std::function<void()> rested);
  void stop();
  bool waiting() const { return _idle.isActive(); }

 private:
  QTimer _idle;
  QElapsedTimer _since;
  QMetaObject::Connection _frames;
  std::function<void()> _rested;
  int _mostMs;
};

}  // namespace orlind::app
