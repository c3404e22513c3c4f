#pragma once

#include <QHash>
#include <QSet>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "core/simulation_clock.h"
#include "data/messaging/messaging_repository.h"
#include "data/messaging/voice_text_keeper.h"

namespace orlind::app {

// The in-memory demo that serves while no account is signed in. It starts
// empty but for one demo contact reachable by handle, simulates the service's
// delivery steps 400 ms apart on its clock, and keeps the core's refusals.
// Nothing is persisted.
class FakeMessagingRepository : public MessagingRepository, public VoiceTextKeeper {
  Q_OBJECT
 public:
  static constexpr const char* kMyId = "u-me";
  static constexpr const char* kDemoHandle = "demo_friend";
  static constexpr const char* kDemoUserId = "u-demo-friend";
  static constexpr int kStepMs = 400;
  static constexpr int kTypingMs = 6000;

  explicit FakeMessagingRepository(std::shared_ptr<SimulationClock> clock = systemSimulationClock(),
                                   QObject* parent = nullptr);
  ~FakeMessagingRepository() override;

  bool connected() const override { return _connected; }
  LinkSpeed uploadSpeed() const override { return LinkSpeed::Fast; }
  QDateTime serverNow() const override { return _clock->now(); }
  void dispose() override;
  bool isDemo() const override { return true; }
  QString myUserId() const override { return QString::fromLatin1(kMyId); }
  bool disposed() const { return _disposed; }
  SimulationClock& clock() { return *_clock; }

  void listChats(Reply<std::vector<ChatSummary>> done) override;
  void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                    Reply<std::vector<ChatMessage>> done) override;
  void searchMessages(const QString& query, std::optional<QString> peerUserId,
                      Reply<std::vector<ChatMessage>> done) override;
  void deleteChat(const QString& chatId, DoneReply done = {}) override;
  void setChatFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                    std::optional<bool> pinned, DoneReply done = {}) override;
  void setChatTimer(const QString& chatId, int seconds, DoneReply done = {}) override;
  void setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done = {}) override;
  void markRead(const QString& chatId, DoneReply done = {}) override;
  void setTyping(const QString& chatId, bool typing, DoneReply done = {}) override;
  // The demo registers no token; it only counts the wake-ups.
  void setPushToken(const QString& token, DoneReply done = {}) override;
  void pushWake(DoneReply done = {}) override;
  int pushWakes() const { return _pushWakes; }

  void sendText(const QString& chatId, const QString& text, std::optional<QString> replyToId,
                Reply<ChatMessage> done) override;
  void editMessage(const QString& messageId, const QString& text, DoneReply done = {}) override;
  void deleteMessage(const QString& messageId, bool forEveryone, DoneReply done = {}) override;
  void react(const QString& messageId, std::optional<QString> emoji, DoneReply done = {}) override;
  void pinMessage(const QString& chatId, std::optional<QString> messageId,
                  DoneReply done = {}) override;
  void retry(const QString& messageId, DoneReply done = {}) override;
  void sendPoll(const QString& chatId, const ChatPoll& poll, const QString& fallback,
                Reply<ChatMessage> done) override;
  void vote(const QString& messageId, std::optional<int> option, DoneReply done = {}) override;
  void closePoll(const QString& messageId, const QString& fallback, DoneReply done = {}) override;
  void sendChecklist(const QString& chatId, const ChatChecklist& checklist, const QString& fallback,
                     Reply<ChatMessage> done) override;
  void setChecklistDone(const QString& messageId, const QSet<int>& done, const QString& fallback,
                        DoneReply reply = {}) override;
  void sendContact(const QString& chatId, const SharedContact& contact, const QString& fallback,
                   Reply<ChatMessage> done) override;
  void sendLocation(const QString& chatId, const ChatLocation& location, const QString& fallback,
                    Reply<ChatMessage> done) override;
  void updateLocation(const QString& messageId, const ChatLocation& location,
                      const QString& fallback, DoneReply done = {}) override;
  // Meetings, in fake_repository_meetings.cpp. The cards keep the core's refusals (no
  // topic, no start, a new card already cancelled, an edit of another's card).
  void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                   Reply<ChatMessage> done) override;
  void editMeeting(const QString& messageId, const MeetingCard& card, const QString& fallback,
                   DoneReply done = {}) override;
  // Another member's reaction on a message, as the service would pass it on; none removes it.
  void receiveReaction(const QString& messageId, const QString& userId, std::optional<QString> emoji);
  void forwardAttachment(const QString& messageId, const QStringList& targets,
                         Reply<std::vector<ChatMessage>> done) override;
  void sendFile(const QString& chatId, const QString& localPath, const QString& fileName,
                const QString& mimeType, std::optional<QString> caption,
                std::optional<QString> replyToId, Reply<ChatMessage> done) override;
  // Media sending
  void sendMedia(const QString& chatId, const OutgoingMedia& media, std::optional<QString> caption,
                 SendQuality quality, std::optional<QString> replyToId, std::optional<QString> sourceId,
                 SendOptions options, Reply<ChatMessage> done) override;
  void addHdVariant(const QString& messageId, const QString& path, DoneReply done = {}) override;
  void setMediaPolicy(const MediaPolicy& policy, DoneReply done = {}) override;
  void setNetworkType(NetworkType type, DoneReply done = {}) override;
  void setNetworkId(const QString& id, DoneReply done = {}) override;
  void setReadReceipts(bool on, DoneReply done = {}) override;
  // Attachment transfers and view-once media (conversation)
  void downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,
                          DoneReply done = {}) override;
  void cancelTransfer(const QString& messageId, DoneReply done = {}) override;
  void openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) override;
  void closeViewOnce(const QString& messageId, DoneReply done = {}) override;
  void setVoiceText(const QString& messageId, const KeptVoiceText& words, DoneReply done = {}) override;
  void voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) override;
  // Bot buttons (new bot sheet): the pressed button is marked chosen.
  void pressButton(const QString& messageId, const QString& buttonData, DoneReply done = {}) override;

  // Groups (conversation): the demo knows only the groups a test seeds.
  void groupInfo(const QString& chatId, Reply<GroupInfo> done) override;
  // Puts the group's info in place; a group already known changed, and says
  // so as the service would (GroupChanged).
  void seedGroup(const GroupInfo& info);
  // Groups (group screens), in fake_repository_groups.cpp
  // The member ids of a group the demo holds, the reader as kMyId; none for any other chat.
  std::optional<QStringList> groupMemberIds(const QString& chatId) const;
  // A group event line in the chat, as the service would add it.
  void addGroupEventLine(const QString& chatId, GroupEvent event);
  void createGroup(const QString& name, const QStringList& memberIds,
                   const std::optional<QByteArray>& avatar, Reply<QString> done) override;
  void leaveGroup(const QString& chatId, DoneReply done = {}) override;
  void addGroupMembers(const QString& chatId, const QStringList& userIds, DoneReply done = {}) override;
  void updateGroup(const QString& chatId, const GroupUpdate& update, DoneReply done = {}) override;
  void setGroupAdmin(const QString& chatId, const QString& userId, bool admin, DoneReply done = {}) override;
  void removeGroupMember(const QString& chatId, const QString& userId, DoneReply done = {}) override;
  void groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) override;
  void previewInvite(const QString& link, Reply<GroupInvitePreview> done) override;
  void joinByInvite(const QString& link, Reply<QString> done) override;

  QString myHandle() const override { return _myHandle; }
  void setHandle(const QString& handle, Reply<HandleResult> done) override;
  void checkHandle(const QString& handle, Reply<HandleResult> done) override;
  void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) override;
  void phoneHidden(Reply<bool> done) override;
  void setPhoneHidden(bool hidden, Reply<bool> done) override;
  void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) override;
  void listContacts(Reply<std::vector<Contact>> done) override;

  void myProfile(Reply<std::optional<Profile>> done) override;
  void setMyProfile(const Profile& profile, DoneReply done = {}) override;
  void setPeerName(const QString& peer, std::optional<QString> name, DoneReply done = {}) override;
  void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                     DoneReply done = {}) override;

  void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) override;
  void markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) override;
  void clearVerified(const QString& peer, DoneReply done = {}) override;
  void acceptBroken(const QString& peer, bool accept, DoneReply done = {}) override;
  void peerTrust(const QString& peer, Reply<VerifiedState> done) override;

  // The demo menu's operations.
  void setConnected(bool connected);
  // An incoming message from `peer`; stops the peer's typing.
  ChatMessage receive(const QString& peer, const QString& text);
  // Shows the peer typing for 6 s (each call starts the 6 s again); a bot
  // tells how far its answer is, 0 to 100 (0: not said).
  void peerTyping(const QString& peer, int progress = 0);
  void changePeerIdentity();
  // Adds a device to the peer; answers the new device number.
  int addPeerDevice(const QString& peer);

  // Test seams: a chat that is a bot's, last seen at `seen` (none: never).
  void setBot(const QString& chatId, std::optional<QDateTime> seen);
  // Test seam: own messages to this chat stay sent, never delivered.
  void neverDeliver(const QString& chatId) { _neverDelivered.insert(chatId); }
  // Test seam: how fast the link to a chat's peer is.
  void setPeerLinkSpeed(const QString& chatId, LinkSpeed speed) {
    _linkSpeeds[chatId] = speed;
    emitChatChanged(chatId);
  }

  // Test seams: the service cannot reuse this message's stored attachment
  // (forwardAttachment answers AttachmentNeedsUpload), and downloads that
  // start but never end.
  void refuseReuse(const QString& messageId) { _noReuse.insert(messageId); }
  void holdDownloads(bool hold) { _holdDownloads = hold; }
  // What media sending handed over, in order, and the last values pushed to it.
  struct MediaSent {
    QString chatId;
    OutgoingMedia media;
    SendQuality quality = SendQuality::Auto;
    std::optional<QString> sourceId;
  };
  const std::vector<MediaSent>& mediaSent() const { return _mediaSent; }
  const std::vector<std::pair<QString, QString>>& hdVariantsAdded() const { return _hdAdded; }
  std::optional<MediaPolicy> mediaPolicyPushed() const { return _policyPushed; }
  std::optional<bool> readReceiptsPushed() const { return _readReceiptsPushed; }
  std::optional<NetworkType> networkTypePushed() const { return _networkPushed; }
  std::optional<QString> networkIdPushed() const { return _networkIdPushed; }
  // Test seams: messages appended as they are, for filling long chats.
  void seedMessages(const QString& chatId, std::vector<ChatMessage> messages);
  QString nextMessageId();
  // A transfer step of a stored attachment, kept and sent as a TransferProgress event.
  void reportTransfer(const QString& messageId, bool upload, TransferState state, double fraction);
  QDateTime nextMessageTime();

  // Handle rules shared with the screens: the normal form and why one is refused.
  static QString normaliseHandle(const QString& handle);
  QString handleRefusal(const QString& normalised) const;
  // The digest that safety numbers show and markVerified compares.
  QByteArray demoDigest(const QString& peer) const;

 private:
  int _pushWakes = 0;
  struct Located {
    std::vector<ChatMessage>* chat = nullptr;
    size_t index = 0;
    ChatMessage* operator->() const { return &(*chat)[index]; }
    explicit operator bool() const { return chat != nullptr; }
  };

  Located find(const QString& messageId);
  void emitEvent(MessagingEvent e);
  void emitChatChanged(const QString& chatId);
  // A peer's verification broke (again): the chat's summary changes with it.
  void emitVerificationBroken(const QString& peer);
  // Replies come on the next turn of the event loop, never inside the call.
  template <class T>
  void complete(const Reply<T>& done, MessagingResult<T> r) {
    if (!done) return;
    QMetaObject::invokeMethod(
        this, [done, r = std::move(r)]() mutable { done(std::move(r)); }, Qt::QueuedConnection);
  }
  void completeDone(const DoneReply& done, Done r = {});
  SimulationClock::TimerId later(int ms, std::function<void()> fn);

  // Groups (group screens), in fake_repository_groups.cpp
  QString randomHex(int bytes);
  // "no group <id>", "not a member" or "admins only", else nothing.
  std::optional<MessagingError> refuseGroupChange(const QString& chatId, bool needsAdmin) const;
  // The stored group with its members' names, phones and photos as they read now.
  GroupInfo describedGroup(const GroupInfo& g) const;
  MessagingResult<QString> resolveInvite(const QString& link) const;
  void emitGroupChanged(const QString& chatId);

  std::optional<MessagingError> refuseWrite(const QString& chatId) const;
  bool brokenUnaccepted(const QString& peer) const;
  void applyTimer(ChatMessage& m) const;
  void append(const ChatMessage& m);
  void replace(ChatMessage m);
  // Adds an own message (its text, payload and reply set) to the chat as sending and
  // starts its delivery; refused while disposed or when the chat takes no messages.
  void sendOwn(const QString& chatId, ChatMessage m, Reply<ChatMessage> done);
  void setStatus(const QString& id, MessageStatus status);
  void startDelivery(const QString& id);
  void deliver(const QString& id);
  void clearTyping(const QString& peer);
  void addNoticeLine(const QString& chatId, const ChatNotice& notice);
  void breakTrust(const QString& peer);
  std::vector<Reaction> reactionList(const QString& messageId) const;
  // A message with its reactions (and a card's replies) read again from the reaction list.
  ChatMessage withReactions(ChatMessage m) const;
  ChatSummary peerSummary(const QString& chatId, const std::vector<ChatMessage>& messages) const;
  std::optional<QString> displayName(const QString& userId) const;
  QString memberName(const QString& userId) const;
  std::vector<int> devicesOf(const QString& userId) const;

  std::shared_ptr<SimulationClock> _clock;
  bool _disposed = false;
  QSet<QString> _noReuse;
  QHash<QString, GroupInfo> _groups;
  struct Invite {
    QString token;
    QString key;
  };
  QHash<QString, Invite> _invites;       // group chat id -> its link
  QHash<QString, QString> _inviteChats;  // token -> group chat id
  std::mt19937_64 _groupRandom{0x6f726c696e64ULL};  // fixed: a new demo repeats its ids
  bool _holdDownloads = false;
  std::vector<MediaSent> _mediaSent;
  std::vector<std::pair<QString, QString>> _hdAdded;
  std::optional<MediaPolicy> _policyPushed;
  std::optional<bool> _readReceiptsPushed;
  std::optional<NetworkType> _networkPushed;
  std::optional<QString> _networkIdPushed;
  std::set<SimulationClock::TimerId> _pending;

  std::vector<QString> _chatOrder;  // insertion order of chats
  QHash<QString, std::vector<ChatMessage>> _chats;  // oldest first
  QHash<QString, QString> _chatOfMessage;
  bool _connected = true;
  quint64 _counter = 0;
  std::optional<QDateTime> _lastIssued;
  std::vector<QString> _outbox;
  QSet<QString> _retried;
  std::vector<QString> _heldBack;
  QHash<QString, int> _unread;
  QHash<QString, KeptVoiceText> _voiceTexts;
  QSet<QString> _muted, _pinned, _archived, _blockScreenshots;
  QHash<QString, int> _timers;
  QHash<QString, std::vector<std::pair<QString, QString>>> _reactions;  // reactor, emoji
  QHash<QString, QString> _pinnedMessage;
  QHash<QString, SimulationClock::TimerId> _typing;  // typing peer -> clearing timer
  QHash<QString, QDateTime> _bots;
  QHash<QString, LinkSpeed> _linkSpeeds;
  QSet<QString> _neverDelivered;

  QHash<QString, QString> _handles;  // handle -> user id
  QString _myHandle;
  bool _phoneHidden = false;
  QHash<QString, QString> _phones;
  QHash<QString, QString> _peerNames;
  QHash<QString, QString> _contactNames;
  QHash<QString, Profile> _peerProfiles;
  // The person's own pictures for contacts.
  QHash<QString, QByteArray> _peerAvatars;
  std::optional<Profile> _myProfile;
  QHash<QString, std::vector<int>> _devices;
  struct Trust {
    VerifiedState state = VerifiedState::Unverified;
    std::vector<int> devices;
  };
  QHash<QString, Trust> _trust;
  QSet<QString> _acceptedBroken;
  QSet<QString> _noSafetyNumber;
};

}  // namespace orlind::app
