#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace orlind::app {

// The wall clock and one-shot timers of the messaging layer's simulations and
// coalescing, injectable so tests step time instead of sleeping.
class SimulationClock {
 public:
  using TimerId = quint64;
  virtual ~SimulationClock() = default;
  virtual QDateTime now() const = 0;
  // Runs `fn` once after `delayMs` on the event loop; cancel() stops it.
  virtual TimerId schedule(int delayMs, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
};

// Real time over QTimer.
class SystemSimulationClock : public SimulationClock {
 public:
  ~SystemSimulationClock() override;
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  TimerId schedule(int delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  std::map<TimerId, std::unique_ptr<QTimer>> _timers;
  TimerId _next = 1;
};

// Time that moves only when a test advances it; due timers fire in order of
// their due time, then of scheduling.
class ManualSimulationClock : public SimulationClock {
 public:
  explicit ManualSimulationClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  QDateTime now() const override { return _now; }
  TimerId schedule(int delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  // Moves the clock forward, firing every timer that falls due on the way.
  void advance(int ms);
  void setNow(QDateTime t) { _now = std::move(t); }
  size_t pending() const { return _timers.size(); }

 private:
  struct Entry {
    qint64 dueMs;
    TimerId id;
    std::function<void()> fn;
  };
  QDateTime _now;
  std::map<TimerId, Entry> _timers;
  TimerId _next = 1;
};

std::shared_ptr<SimulationClock> systemSimulationClock();

}  // namespace orlind::app
