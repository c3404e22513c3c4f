/*
 * Runs delayed one-shot actions under ids, on real Qt timers or on a time value moved by hand.
 * Both clocks take an entry out of their map before its action runs, so cancelling that id
 * afterwards does nothing.
 */
#include "shell/simulation_clock.h"

namespace orlind::app {

SystemSimulationClock::~SystemSimulationClock() = default;

SimulationClock::TimerId SystemSimulationClock::schedule(int delayMs, std::function<void()> fn) {
  const TimerId id = _next++;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &QTimer::timeout, [this, id, fn = std::move(fn)] {
    // Dropped before running so the action may schedule or cancel freely.
    auto it = _timers.find(id);
    if (it == _timers.end()) return;
    std::unique_ptr<QTimer> self = std::move(it->second);
    _timers.erase(it);
    // The timer owns this running lambda and the captured `fn`, so its deletion has to wait for
    // the event loop.
    self.release()->deleteLater();
    fn();
  });
  timer->start(std::max(delayMs, 0));
  _timers[id] = std::move(timer);
  return id;
}

void SystemSimulationClock::cancel(TimerId id) { _timers.erase(id); }

ManualSimulationClock::ManualSimulationClock(QDateTime start) : _now(std::move(start)) {}

SimulationClock::TimerId ManualSimulationClock::schedule(int delayMs, std::function<void()> fn) {
  const TimerId id = _next++;
  _timers[id] = Entry{_now.toMSecsSinceEpoch() + std::max(delayMs, 0), id, std::move(fn)};
  return id;
}

void ManualSimulationClock::cancel(TimerId id) { _timers.erase(id); }

void ManualSimulationClock::advance(int ms) {
  const qint64 end = _now.toMSecsSinceEpoch() + ms;
  // Searches again after each action, so timers it adds count too: from 1000, advance(300) fires
  // one due at 1200, then one scheduled there with delay 50, at 1250.
  for (;;) {
    const Entry* next = nullptr;
    for (const auto& [id, e] : _timers) {
      if (e.dueMs <= end && (!next || e.dueMs < next->dueMs)) next = &e;
    }
    if (!next) break;
    const TimerId id = next->id;
    // An entry may be overdue after setNow; the clock must not step back to it.
    _now = QDateTime::fromMSecsSinceEpoch(std::max(next->dueMs, _now.toMSecsSinceEpoch()));
    std::function<void()> fn = std::move(_timers[id].fn);
    _timers.erase(id);
    fn();
  }
  _now = QDateTime::fromMSecsSinceEpoch(end);
}

std::shared_ptr<SimulationClock> systemSimulationClock() {
  return std::make_shared<SystemSimulationClock>();
}

}  // namespace orlind::app
