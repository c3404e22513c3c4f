/*
 * Assembles the demo messaging session from its concerns, all built over one world whose events
 * leave through this object's event signal. It also schedules simulated replies and makes the
 * groups v2 client, which refers back to this repository and must not outlive it.
 */
#include "demo/fake_messaging_repository.h"

#include <QPointer>

#include "demo/fake_groups_v2.h"

namespace orlind::app {

FakeMessagingRepository::FakeMessagingRepository(std::shared_ptr<SimulationClock> clock,
                                                 QObject* parent)
    : SelfServedSession(parent),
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

void FakeMessagingRepository::typeAndReply(const QString& peer, const QString& text, int delayMs) {
  peerTyping(peer);
  QPointer<FakeMessagingRepository> guard(this);
  clock().schedule(delayMs, [guard, peer, text] {
    // The clock may fire after the repository is destroyed or disposed, so the pointer is tested
    // first, then the state.
    if (guard && !guard->disposed()) guard->receive(peer, text);
  });
}

std::unique_ptr<GroupsV2> FakeMessagingRepository::groupsV2(const QString& myUserId) {
  return std::make_unique<FakeGroupsV2>(*this, myUserId);
}

}  // namespace orlind::app
