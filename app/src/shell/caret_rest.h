#pragma once

// The text caret blinks for a while after the person last typed, clicked or moved the focus,
// then stays lit, as the desktop's own fields do. A caret that blinks on in a window left
// open asks for a frame twice a second, which costs a chat left open more than all else it
// does while idle. The next key, click or focus change brings the blink back. UI thread only.

#include <QDateTime>
#include <QObject>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"

namespace orlind::app {

class CaretRest : public QObject {
 public:
  static constexpr int kRestMs = 10'000;

  // Watches the whole application's input from now on; the blink the platform gives is
  // restored when it goes.
  explicit CaretRest(std::shared_ptr<SimulationClock> clock, int restMs = kRestMs,
                     QObject* parent = nullptr);
  ~CaretRest() override;

  bool resting() const { return _resting; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void arm(int ms);
  void due();
  void wake();

  std::shared_ptr<SimulationClock> _clock;
  int _restMs;
  // The platform's blink period, in milliseconds (0: it never blinks).
  int _blinkMs;
  QDateTime _lastInput;
  std::optional<SimulationClock::TimerId> _timer;
  bool _resting = false;
};

}  // namespace orlind::app
