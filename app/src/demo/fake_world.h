#pragma once

// The demo's in-memory service, which the demo repository's concerns share: the chats and
// their messages, the delivery of own messages in steps of kStepMs on the clock, the people
// the demo knows and the trust in them, and the groups. The concerns read and change its
// state directly: it stands for the service, not for an interface. Replies and events come
// on the next turn of the event loop, never inside the call, and none after dispose.

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "shell/simulation_clock.h"
#include "data/messaging/messaging_repository.h"

namespace orlind::app {

class FakeWorld : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kMyId = "u-me";
  static constexpr int kStepMs = 400;
  static constexpr int kTypingMs = 6000;

  // `deliver` receives the events; none is given after dispose.
  explicit FakeWorld(std::shared_ptr<SimulationClock> clock = systemSimulationClock(),
                     std::function<void(const MessagingEvent&)> deliver = {});
  ~FakeWorld() override;

  // Stops the timers and the events.
  void dispose();
  bool disposed() const { return _disposed; }
  SimulationClock& clock() const { return *_clock; }
  QDateTime now() const { return _clock->now(); }

  // ---- replies, events and timers
  void emitEvent(MessagingEvent e);
  void emitChatChanged(const QString& chatId);
  // A peer's verification broke (again): the chat's summary changes with it.
  void emitVerificationBroken(const QString& peer);
  template <class T>
  void complete(const Reply<T>& done, MessagingResult<T> r) {
    if (!done) return;
    QMetaObject::invokeMethod(
        this, [done, r = std::move(r)]() mutable { done(std::move(r)); }, Qt::QueuedConnection);
  }
  void completeDone(const DoneReply& done, Done r = {});
  // Runs `fn` `ms` later unless disposed first.
  SimulationClock::TimerId later(int ms, std::function<void()> fn);

  // ---- messages
  struct Located {
    std::vector<ChatMessage>* chat = nullptr;
    size_t index = 0;
    ChatMessage* operator->() const { return &(*chat)[index]; }
    explicit operator bool() const { return chat != nullptr; }
  };
  Located find(const QString& messageId);
  QString nextMessageId();
  QDateTime nextMessageTime();
  void append(const ChatMessage& m);
  // Puts a changed message in place and says so (MessageUpdated).
  void replace(ChatMessage m);
  void setStatus(const QString& id, MessageStatus status);
  void addNoticeLine(const QString& chatId, const ChatNotice& notice);
  // Test seam: messages appended as they are, for filling long chats.
  void seedMessages(const QString& chatId, std::vector<ChatMessage> messages);

  // ---- sending and delivery
  std::optional<MessagingError> refuseWrite(const QString& chatId) const;
  bool brokenUnaccepted(const QString& peer) const;
  void applyTimer(ChatMessage& m) const;
  // Adds an own message (its text, payload and reply set) to the chat as sending and
  // starts its delivery; refused while disposed or when the chat takes no messages.
  void sendOwn(const QString& chatId, ChatMessage m, Reply<ChatMessage> done);
  // Gives an own message its id, time and sending state, adds it to the chat and starts its
  // delivery; the caller has checked that the chat takes it.
  void startSending(const QString& chatId, ChatMessage& m);
  // The quoted message's preview, or a bare one when it is not here.
  ReplyPreview replyPreview(const QString& messageId);
  void startDelivery(const QString& id);
  void deliver(const QString& id);
  // The demo menu's link switch: messages waiting for the link go out when it is back.
  void setConnected(bool on);
  // An incoming message from `peer`; stops the peer's typing.
  ChatMessage receive(const QString& peer, const QString& text);
  // Shows the peer typing for kTypingMs (each call starts it again); a bot tells how far its
  // answer is, 0 to 100 (0: not said).
  void peerTyping(const QString& peer, int progress = 0);
  void clearTyping(const QString& peer);

  // ---- reactions, people and groups as others see them
  std::vector<Reaction> reactionList(const QString& messageId) const;
  // A message with its reactions (and a card's replies) read again from the reaction list.
  ChatMessage withReactions(ChatMessage m) const;
  std::optional<QString> displayName(const QString& userId) const;
  QString memberName(const QString& userId) const;
  std::vector<int> devicesOf(const QString& userId) const;
  // The stored group with its members' names, phones and photos as they read now.
  GroupInfo describedGroup(const GroupInfo& g) const;
  // A seeded group may carry only the reader's role, without a member list.
  static std::optional<GroupRole> readerRole(const GroupInfo& g);
  static void syncCounts(GroupInfo& g);

  // ---- the state
  std::vector<QString> chatOrder;                  // insertion order of chats
  QHash<QString, std::vector<ChatMessage>> chats;  // oldest first
  QHash<QString, QString> chatOfMessage;
  bool connected = true;
  qint64 machineClockOffMs = 0;
  std::vector<QString> outbox;
  QSet<QString> retried;
  std::vector<QString> heldBack;
  QSet<QString> neverDelivered;
  QHash<QString, int> unread;
  QHash<QString, int> timers;
  QHash<QString, std::vector<std::pair<QString, QString>>> reactions;  // reactor, emoji
  QHash<QString, QString> pinnedMessage;
  QHash<QString, SimulationClock::TimerId> typing;  // typing peer -> clearing timer
  QHash<QString, GroupInfo> groups;

  QHash<QString, QString> phones;
  QHash<QString, QString> peerNames;
  QHash<QString, QString> contactNames;
  QHash<QString, Profile> peerProfiles;
  // The person's own pictures for contacts.
  QHash<QString, QByteArray> peerAvatars;
  std::optional<Profile> myProfile;
  QHash<QString, std::vector<int>> devices;
  struct PeerTrust {
    VerifiedState state = VerifiedState::Unverified;
    std::vector<int> devices;
  };
  QHash<QString, PeerTrust> trust;
  QSet<QString> acceptedBroken;

 private:
  std::shared_ptr<SimulationClock> _clock;
  std::function<void(const MessagingEvent&)> _deliver;
  bool _disposed = false;
  std::set<SimulationClock::TimerId> _pending;
  quint64 _counter = 0;
  std::optional<QDateTime> _lastIssued;
};

}  // namespace orlind::app
