#pragma once

#include <memory>

#include "core/simulation_clock.h"
#include "data/messaging/composed_repository.h"
#include "data/messaging/fake_concerns.h"

namespace orlind::app {

// The in-memory demo that serves while no account is signed in: the concerns of
// fake_concerns.h over one world. It starts empty but for one demo contact reachable by
// handle, simulates the service's delivery steps 400 ms apart on its clock, and keeps the
// core's refusals. Nothing is persisted.
class FakeMessagingRepository : public ComposedMessagingRepository {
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
  // The demo reads one chat, and the start of the list, from the whole list as it answers it
  // here, so a test that scripts listChats scripts these too.
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override {
    ChatListPort::listedChat(chatId, std::move(done));
  }
  void listChatStart(int limit, Reply<ChatListStart> done) override {
    ChatListPort::listChatStart(limit, std::move(done));
  }
  bool isDemo() const override { return true; }
  QString myUserId() const override { return QString::fromLatin1(kMyId); }
  bool disposed() const { return _world.disposed(); }
  SimulationClock& clock() { return _world.clock(); }

  // The demo menu's operations.
  void setConnected(bool connected) { _world.setConnected(connected); }
  ChatMessage receive(const QString& peer, const QString& text) {
    return _world.receive(peer, text);
  }
  void peerTyping(const QString& peer, int progress = 0) { _world.peerTyping(peer, progress); }
  void changePeerIdentity() { _parts.trust.changePeerIdentity(); }
  int addPeerDevice(const QString& peer) { return _parts.trust.addPeerDevice(peer); }

  // Test seams, as their concerns describe them.
  void receiveReaction(const QString& messageId, const QString& userId,
                       std::optional<QString> emoji) {
    _parts.messages.receiveReaction(messageId, userId, std::move(emoji));
  }
  void seedGroup(const GroupInfo& info) { _parts.groups.seedGroup(info); }
  std::optional<QStringList> groupMemberIds(const QString& chatId) const {
    return _parts.groups.groupMemberIds(chatId);
  }
  void addGroupEventLine(const QString& chatId, GroupEvent event) {
    _parts.groups.addGroupEventLine(chatId, std::move(event));
  }
  void setBot(const QString& chatId, std::optional<QDateTime> seen) {
    _parts.chats.setBot(chatId, std::move(seen));
  }
  // Own messages to this chat stay sent, never delivered.
  void neverDeliver(const QString& chatId) { _world.neverDelivered.insert(chatId); }
  void setPeerLinkSpeed(const QString& chatId, LinkSpeed speed) {
    _parts.chats.setPeerLinkSpeed(chatId, speed);
  }
  void refuseReuse(const QString& messageId) { _parts.messages.refuseReuse(messageId); }
  void holdDownloads(bool hold) { _parts.media.holdDownloads(hold); }
  const std::vector<MediaSent>& mediaSent() const { return _parts.media.mediaSent(); }
  const std::vector<std::pair<QString, QString>>& hdVariantsAdded() const {
    return _parts.media.hdVariantsAdded();
  }
  void reportTransfer(const QString& messageId, bool upload, TransferState state, double fraction) {
    _parts.media.reportTransfer(messageId, upload, state, fraction);
  }
  int pushWakes() const { return _parts.link.pushWakes(); }
  std::optional<MediaPolicy> mediaPolicyPushed() const { return _parts.link.mediaPolicyPushed(); }
  std::optional<bool> readReceiptsPushed() const { return _parts.link.readReceiptsPushed(); }
  std::optional<NetworkType> networkTypePushed() const { return _parts.link.networkTypePushed(); }
  std::optional<QString> networkIdPushed() const { return _parts.link.networkIdPushed(); }
  void seedMessages(const QString& chatId, std::vector<ChatMessage> messages) {
    _world.seedMessages(chatId, std::move(messages));
  }
  QString nextMessageId() { return _world.nextMessageId(); }
  QDateTime nextMessageTime() { return _world.nextMessageTime(); }
  static QString normaliseHandle(const QString& handle) {
    return FakePeople::normaliseHandle(handle);
  }
  QString handleRefusal(const QString& normalised) const {
    return _parts.people.handleRefusal(normalised);
  }
  QByteArray demoDigest(const QString& peer) const { return _parts.trust.demoDigest(peer); }

 private:
  FakeWorld _world;
  struct Parts {
    explicit Parts(FakeWorld& w)
        : link(w),
          chats(w),
          messages(w),
          content(w),
          media(w),
          locations(w),
          meetings(w),
          groups(w),
          people(w),
          profile(w),
          trust(w) {}
    FakeServiceLink link;
    FakeChatList chats;
    FakeMessages messages;
    FakeRichContent content;
    FakeMedia media;
    FakeLocations locations;
    FakeMeetings meetings;
    FakeGroups groups;
    FakePeople people;
    FakeProfile profile;
    FakeTrust trust;
  } _parts;
};

}  // namespace orlind::app
