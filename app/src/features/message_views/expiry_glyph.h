#pragma once

// The countdown of one disappearing message. While more than a minute is left
// it shows a timer icon and holds a single one-shot timer for the moment 59.95
// seconds remain; in the last minute it shows a ring and ticks once a second,
// telling the view only when the whole seconds change, and stops at 0. So a
// long chat ticks only for the messages in their last minute.

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

// Whole seconds still shown for `msLeft` (rounded up, never below 0).
int expirySecondsShown(qint64 msLeft);

class ExpiryGlyphState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // None (an invalid time) while the countdown has not started.
  Q_PROPERTY(QDateTime expiresAt READ expiresAt WRITE setExpiresAt NOTIFY expiresAtChanged)
  Q_PROPERTY(bool ring READ ring NOTIFY ringChanged)
  Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
  Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
 public:
  using Now = std::function<QDateTime()>;
  explicit ExpiryGlyphState(QObject* parent = nullptr);
  // Made from C++ with its own clock (the timers) and the time it counts by.
  ExpiryGlyphState(std::shared_ptr<SimulationClock> clock, Now now, QObject* parent = nullptr);
  ~ExpiryGlyphState() override;

  void classBegin() override {}
  void componentComplete() override;

  QDateTime expiresAt() const { return _expiresAt; }
  void setExpiresAt(const QDateTime& at);
  bool ring() const;
  double fraction() const;
  int seconds() const { return _shown; }
  // True while a timer of this glyph is set (tests look).
  bool ticking() const { return _timer.has_value(); }

 signals:
  void expiresAtChanged();
  void ringChanged();
  void fractionChanged();
  void secondsChanged();

 private:
  std::optional<qint64> msLeft() const;
  void schedule();
  void cancel();
  void tick();
  std::shared_ptr<SimulationClock> _clock;
  Now _now;
  QDateTime _expiresAt;
  std::optional<SimulationClock::TimerId> _timer;
  int _shown = -1;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
