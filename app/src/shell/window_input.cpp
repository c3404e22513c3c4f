/*
 * Holds an action back until a window gets its first input, and records that input as a property
 * on the window. A small filter object owned by the window sets the property even when nobody is
 * waiting, while each waiting object installs a filter of its own. The action is run from a zero
 * timer, never from inside the event filter or the call that starts the wait.
 */
#include "shell/window_input.h"

#include <QEvent>
#include <QQuickWindow>
#include <QTimer>
#include <utility>

namespace orlind::app {
namespace {

constexpr const char* kHadInput = "orlindHadInput";
constexpr const char* kMarker = "window-input-marker";

// A pointer that moves, not one the window merely appeared under (which enters it too).
bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

// Sets the window's mark at its first input and goes.
class Marker : public QObject {
 public:
  explicit Marker(QQuickWindow* window) : QObject(window) {
    setObjectName(QLatin1String(kMarker));
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && isInput(event->type())) {
      watched->setProperty(kHadInput, true);
      // The filter is still running here, so it detaches at once and leaves its deletion to the
      // event loop.
      watched->removeEventFilter(this);
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void WindowInput::watch(QQuickWindow* window) {
  if (!window || hadInput(window)) return;
  // The marker's object name shows that the window is already watched, so repeated calls add no
  // second one.
  if (window->findChild<QObject*>(QLatin1String(kMarker), Qt::FindDirectChildrenOnly)) return;
  new Marker(window);
}

bool WindowInput::hadInput(const QQuickWindow* window) {
  return window && window->property(kHadInput).toBool();
}

void WindowInput::start(QQuickWindow* window, std::function<void()> then) {
  stop();
  if (!window) return;
  // The marker outlasts this wait: input that comes after stop() is still recorded for a later
  // start.
  watch(window);
  _window = window;
  _then = std::move(then);
  if (hadInput(window)) {
    QTimer::singleShot(0, this, [this] { fire(); });
    return;
  }
  window->installEventFilter(this);
}

void WindowInput::stop() {
  if (_window) _window->removeEventFilter(this);
  _window = nullptr;
  // Emptying the action also disarms a fire() already queued, which then finds nothing to run.
  _then = nullptr;
}

bool WindowInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && isInput(event->type())) {
    _window->setProperty(kHadInput, true);
    _window->removeEventFilter(this);
    // After the input itself is handled: its own frame comes first.
    QTimer::singleShot(0, this, [this] { fire(); });
  }
  return QObject::eventFilter(watched, event);
}

void WindowInput::fire() {
  // Both members are cleared before the call, so the action may itself call start() without its
  // new wait being wiped.
  if (auto then = std::exchange(_then, nullptr)) {
    _window = nullptr;
    then();
  }
}

}  // namespace orlind::app
