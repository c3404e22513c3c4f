#pragma once

#include <QObject>
#include <memory>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

// The clock of the messaging layer's timers (demo simulation, coalescing).
class MessagingClockHolder : public QObject {
  Q_OBJECT
 public:
  explicit MessagingClockHolder(std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr)
      : QObject(parent), _clock(std::move(clock)) {}
  SimulationClock& clock() const { return *_clock; }
  std::shared_ptr<SimulationClock> shared() const { return _clock; }

 private:
  std::shared_ptr<SimulationClock> _clock;
};

extern const Provider<MessagingClockHolder> messagingClockProvider;

}  // namespace orlind::app
