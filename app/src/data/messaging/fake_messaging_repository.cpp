/*
 * Builds the demo repository by handing one shared world to each of its concerns, with the world's
 * events re-emitted through this object's event signal, and disposes of it on destruction.
 */
#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {

FakeMessagingRepository::FakeMessagingRepository(std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : MessagingRepository(parent),
      FakeWorldBase(std::move(clock), [this](const MessagingEvent& e) { emit event(e); }),
      FakeServiceLink(_world),
      FakeChatList(_world),
      FakeMessages(_world),
      FakeRichContent(_world),
      FakeMedia(_world),
      FakeLocations(_world),
      FakeMeetings(_world),
      FakeGroups(_world),
      FakePeople(_world),
      FakeProfile(_world),
      FakeTrust(_world) {}

FakeMessagingRepository::~FakeMessagingRepository() {
  dispose();
}

}  // namespace orlind::app
