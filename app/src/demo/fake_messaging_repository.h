#pragma once

#include <memory>

#include "shell/simulation_clock.h"
#include "data/messaging/messaging_demo.h"
#include "data/messaging/messaging_repository.h"
#include "demo/fake_concerns.h"

namespace orlind::app {

// The world comes first among the demo's bases, so its concerns are built over one that
// exists.
struct FakeWorldBase {
  FakeWorldBase(std::shared_ptr<SimulationClock> clock, std::function<void(const MessagingEvent&)> deliver)
      : _world(std::move(clock), std::move(deliver)) {}
  FakeWorld _world;
};

// The in-memory demo that serves while no account is signed in: the concerns of
// fake_concerns.h over one world, each the port it serves. It starts empty but for one demo
// contact reachable by handle, simulates the service's delivery steps 400 ms apart on its
// clock, and keeps the core's refusals. Nothing is persisted.
class FakeMessagingRepository : public SelfServedSession<FakeMessagingRepository>,
                                public MessagingDemo,
                                private FakeWorldBase,
                                public FakeServiceLink,
                                public FakeChatList,
                                public FakeMessages,
                                public FakeRichContent,
                                public FakeMedia,
                                public FakeLocations,
                                public FakeMeetings,
                                public FakeGroups,
                                public FakePeople,
                                public FakeProfile,
                                public FakeTrust {
  Q_OBJECT
 public:
  static constexpr const char* kMyId = FakeWorld::kMyId;
  static constexpr const char* kDemoHandle = FakePeople::kDemoHandle;
  static constexpr const char* kDemoUserId = FakePeople::kDemoUserId;
  static constexpr int kStepMs = FakeWorld::kStepMs;
  static constexpr int kTypingMs = FakeWorld::kTypingMs;
  using MediaSent = FakeMedia::MediaSent;

  explicit FakeMessagingRepository(std::shared_ptr<SimulationClock> clock = systemSimulationClock(),
                                   QObject* parent = nullptr);
  ~FakeMessagingRepository() override;

  void dispose() override { _world.dispose(); }
  bool isDemo() const override { return true; }
  MessagingDemo* demo() override { return this; }
  QString myUserId() const override { return QString::fromLatin1(kMyId); }
  bool disposed() const { return _world.disposed(); }
  SimulationClock& clock() { return _world.clock(); }

  // The demo menu's operations; the rest of the test seams are the concerns' own.
  void setConnected(bool connected) override { _world.setConnected(connected); }
  ChatMessage receive(const QString& peer, const QString& text) override {
    return _world.receive(peer, text);
  }
  void typeAndReply(const QString& peer, const QString& text, int delayMs) override;
  void changePeerIdentity() override { FakeTrust::changePeerIdentity(); }
  int addPeerDevice(const QString& peer) override { return FakeTrust::addPeerDevice(peer); }
  std::unique_ptr<GroupsV2> groupsV2(const QString& myUserId) override;
  void peerTyping(const QString& peer, int progress = 0) { _world.peerTyping(peer, progress); }
  // Own messages to this chat stay sent, never delivered.
  void neverDeliver(const QString& chatId) { _world.neverDelivered.insert(chatId); }
  void seedMessages(const QString& chatId, std::vector<ChatMessage> messages) {
    _world.seedMessages(chatId, std::move(messages));
  }
  QString nextMessageId() { return _world.nextMessageId(); }
  QDateTime nextMessageTime() { return _world.nextMessageTime(); }
};

}  // namespace orlind::app
