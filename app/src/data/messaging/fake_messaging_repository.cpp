#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {

FakeMessagingRepository::FakeMessagingRepository(std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : ComposedMessagingRepository(parent),
      _world(std::move(clock), [this](const MessagingEvent& e) { emit event(e); }),
      _parts(_world) {
  setPorts(portsOf(_parts));
}

FakeMessagingRepository::~FakeMessagingRepository() {
  dispose();
}

}  // namespace orlind::app
