#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {

FakeMessagingRepository::FakeMessagingRepository(std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : ComposedMessagingRepository(Ports{.link = _link,
                                        .chats = _chats,
                                        .messages = _messages,
                                        .content = _content,
                                        .media = _media,
                                        .voiceTexts = _media,
                                        .locations = _locations,
                                        .meetings = _meetings,
                                        .groups = _groups,
                                        .people = _people,
                                        .profile = _profile,
                                        .trust = _trust},
                                  parent),
      _world(std::move(clock), [this](const MessagingEvent& e) { emit event(e); }),
      _link(_world),
      _chats(_world),
      _messages(_world),
      _content(_world),
      _media(_world),
      _locations(_world),
      _meetings(_world),
      _groups(_world),
      _people(_world),
      _profile(_world),
      _trust(_world) {}

FakeMessagingRepository::~FakeMessagingRepository() {
  dispose();
}

}  // namespace orlind::app
