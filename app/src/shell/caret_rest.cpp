#include "shell/caret_rest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>

namespace orlind::app {

CaretRest::CaretRest(std::shared_ptr<SimulationClock> clock, int restMs, QObject* parent)
    : QObject(parent),
      _clock(clock ? std::move(clock) : systemSimulationClock()),
      _restMs(restMs),
      _blinkMs(QGuiApplication::styleHints()->cursorFlashTime()),
      _lastInput(_clock->now()) {
  qApp->installEventFilter(this);
  arm(_restMs);
}

CaretRest::~CaretRest() {
  if (_timer) _clock->cancel(*_timer);
  if (_resting) QGuiApplication::styleHints()->setCursorFlashTime(_blinkMs);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
      wake();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CaretRest::wake() {
  _lastInput = _clock->now();
  if (_resting) {
    _resting = false;
    // Text fields that show a caret take the change at once and blink again.
    QGuiApplication::styleHints()->setCursorFlashTime(_blinkMs);
  }
  if (!_timer) arm(_restMs);
}

void CaretRest::arm(int ms) {
  QPointer<CaretRest> self(this);
  _timer = _clock->schedule(ms, [self] {
    if (self) self->due();
  });
}

// One timer for all input: it looks at the time of the last input when it falls due.
void CaretRest::due() {
  _timer.reset();
  const qint64 since = _lastInput.msecsTo(_clock->now());
  if (since < _restMs) return arm(static_cast<int>(_restMs - since));
  if (_blinkMs <= 0) return;
  _resting = true;
  // A flash time of 0 is "lit, never blinking" to the text fields.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace orlind::app
