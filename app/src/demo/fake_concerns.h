#pragma once

// The demo repository's concerns, one class per port, each over the demo's shared world. A
// test that needs one concern builds a world and that concern alone, and hands it on as its
// port; the demo repository is all of them together.

#include <QHash>
#include <QSet>
#include <optional>
#include <random>
#include <vector>

#include "demo/fake_world.h"
#include "data/messaging/messaging_ports.h"
#include "data/messaging/voice_text_keeper.h"

namespace orlind::app {

class FakeConcern {
 public:
  explicit FakeConcern(FakeWorld& world) : _w(world) {}

 protected:
  using Located = FakeWorld::Located;
  static constexpr const char* kMyId = FakeWorld::kMyId;
  static constexpr int kStepMs = FakeWorld::kStepMs;
  FakeWorld& _w;
};

// The demo registers no push token; it keeps what the settings pushed, for tests to read.
class FakeServiceLink : public ServiceLinkPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  bool connected() const override { return _w.connected; }
  LinkSpeed uploadSpeed() const override { return LinkSpeed::Fast; }
  QDateTime serverNow() const override { return _w.now(); }
  void setMediaPolicy(const MediaPolicy& policy, DoneReply done = {}) override;
  void setNetworkType(NetworkType type, DoneReply done = {}) override;
  void setNetworkId(const QString& id, DoneReply done = {}) override;
  void setReadReceipts(bool on, DoneReply done = {}) override;
  void setPushToken(const QString& token, DoneReply done = {}) override;
  // Only counted.
  void pushWake(DoneReply done = {}) override;

  int pushWakes() const { return _pushWakes; }
  std::optional<MediaPolicy> mediaPolicyPushed() const { return _policyPushed; }
  std::optional<bool> readReceiptsPushed() const { return _readReceiptsPushed; }
  std::optional<NetworkType> networkTypePushed() const { return _networkPushed; }
  std::optional<QString> networkIdPushed() const { return _networkIdPushed; }

 private:
  int _pushWakes = 0;
  std::optional<MediaPolicy> _policyPushed;
  std::optional<bool> _readReceiptsPushed;
  std::optional<NetworkType> _networkPushed;
  std::optional<QString> _networkIdPushed;
};

class FakeChatList : public ChatListPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void listChats(Reply<std::vector<ChatSummary>> done) override;
  void deleteChat(const QString& chatId, DoneReply done = {}) override;
  void setChatFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                    std::optional<bool> pinned, DoneReply done = {}) override;
  void setChatTimer(const QString& chatId, int seconds, DoneReply done = {}) override;
  void setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done = {}) override;
  void markRead(const QString& chatId, DoneReply done = {}) override;
  // The demo's peers cannot see the user type.
  void setTyping(const QString& chatId, bool typing, DoneReply done = {}) override;

  // Test seams: a chat that is a bot's, last seen at `seen` (none: never), and how fast the
  // link to a chat's peer is.
  void setBot(const QString& chatId, std::optional<QDateTime> seen);
  void setPeerLinkSpeed(const QString& chatId, LinkSpeed speed) {
    _linkSpeeds[chatId] = speed;
    _w.emitChatChanged(chatId);
  }

 private:
  ChatSummary peerSummary(const QString& chatId, const std::vector<ChatMessage>& messages) const;

  QSet<QString> _muted, _pinned, _archived, _blockScreenshots;
  QHash<QString, QDateTime> _bots;
  QHash<QString, LinkSpeed> _linkSpeeds;
};

class FakeMessages : public MessagesPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                    Reply<std::vector<ChatMessage>> done) override;
  void searchMessages(const QString& query, std::optional<QString> peerUserId,
                      Reply<std::vector<ChatMessage>> done) override;
  void sendText(const QString& chatId, const QString& text, std::optional<QString> replyToId,
                Reply<ChatMessage> done) override;
  void editMessage(const QString& messageId, const QString& text, DoneReply done = {}) override;
  void deleteMessage(const QString& messageId, bool forEveryone, DoneReply done = {}) override;
  void react(const QString& messageId, std::optional<QString> emoji, DoneReply done = {}) override;
  void pinMessage(const QString& chatId, std::optional<QString> messageId,
                  DoneReply done = {}) override;
  void retry(const QString& messageId, DoneReply done = {}) override;
  void forwardAttachment(const QString& messageId, const QStringList& targets,
                         Reply<std::vector<ChatMessage>> done) override;
  void sendFile(const QString& chatId, const QString& localPath, const QString& fileName,
                const QString& mimeType, std::optional<QString> caption,
                std::optional<QString> replyToId, Reply<ChatMessage> done) override;
  // The pressed button is marked chosen.
  void pressButton(const QString& messageId, const QString& buttonData,
                   DoneReply done = {}) override;

  // Another member's reaction on a message, as the service would pass it on; none removes it.
  void receiveReaction(const QString& messageId, const QString& userId,
                       std::optional<QString> emoji);
  // Test seam: the service cannot reuse this message's stored attachment (forwardAttachment
  // answers AttachmentNeedsUpload).
  void refuseReuse(const QString& messageId) { _noReuse.insert(messageId); }

 private:
  QSet<QString> _noReuse;
};

class FakeRichContent : public RichContentPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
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
};

// Media and the words kept with voice notes: both are about a message's attachment.
class FakeMedia : public MediaPort, public VoiceTextKeeper, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void sendMedia(const QString& chatId, const OutgoingMedia& media, std::optional<QString> caption,
                 SendQuality quality, std::optional<QString> replyToId,
                 std::optional<QString> sourceId, SendOptions options,
                 Reply<ChatMessage> done) override;
  void addHdVariant(const QString& messageId, const QString& path, DoneReply done = {}) override;
  void downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,
                          DoneReply done = {}) override;
  void cancelTransfer(const QString& messageId, DoneReply done = {}) override;
  void openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) override;
  void closeViewOnce(const QString& messageId, DoneReply done = {}) override;
  void setVoiceText(const QString& messageId, const KeptVoiceText& words,
                    DoneReply done = {}) override;
  void voiceText(const QString& messageId, Reply<std::optional<KeptVoiceText>> done) override;

  // Test seams: downloads that start but never end, and what media sending handed over, in
  // order.
  void holdDownloads(bool hold) { _holdDownloads = hold; }
  struct MediaSent {
    QString chatId;
    OutgoingMedia media;
    SendQuality quality = SendQuality::Auto;
    std::optional<QString> sourceId;
  };
  const std::vector<MediaSent>& mediaSent() const { return _mediaSent; }
  const std::vector<std::pair<QString, QString>>& hdVariantsAdded() const { return _hdAdded; }
  // A transfer step of a stored attachment, kept and sent as a TransferProgress event.
  void reportTransfer(const QString& messageId, bool upload, TransferState state, double fraction);

 private:
  bool _holdDownloads = false;
  std::vector<MediaSent> _mediaSent;
  std::vector<std::pair<QString, QString>> _hdAdded;
  QHash<QString, KeptVoiceText> _voiceTexts;
};

class FakeLocations : public LocationPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void sendLocation(const QString& chatId, const ChatLocation& location, const QString& fallback,
                    Reply<ChatMessage> done) override;
  void updateLocation(const QString& messageId, const ChatLocation& location,
                      const QString& fallback, DoneReply done = {}) override;
};

// The cards keep the core's refusals (no topic, no start, a new card already cancelled, an
// edit of another's card).
class FakeMeetings : public MeetingsPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                   Reply<ChatMessage> done) override;
  void editMeeting(const QString& messageId, const MeetingCard& card, const QString& fallback,
                   DoneReply done = {}) override;
};

// The demo knows only the groups it made and those a test seeds. Refusals come before any
// change, with the service's texts.
class FakeGroups : public GroupsPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void groupInfo(const QString& chatId, Reply<GroupInfo> done) override;
  void createGroup(const QString& name, const QStringList& memberIds,
                   const std::optional<QByteArray>& avatar, Reply<QString> done) override;
  void leaveGroup(const QString& chatId, DoneReply done = {}) override;
  void addGroupMembers(const QString& chatId, const QStringList& userIds,
                       DoneReply done = {}) override;
  void updateGroup(const QString& chatId, const GroupUpdate& update, DoneReply done = {}) override;
  void setGroupAdmin(const QString& chatId, const QString& userId, bool admin,
                     DoneReply done = {}) override;
  void removeGroupMember(const QString& chatId, const QString& userId,
                         DoneReply done = {}) override;
  void groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) override;
  void previewInvite(const QString& link, Reply<GroupInvitePreview> done) override;
  void joinByInvite(const QString& link, Reply<QString> done) override;

  // Puts the group's info in place; a group already known changed, and says so as the
  // service would (GroupChanged).
  void seedGroup(const GroupInfo& info);
  // The member ids of a group the demo holds, the reader as kMyId; none for any other chat.
  std::optional<QStringList> groupMemberIds(const QString& chatId) const;
  // A group event line in the chat, as the service would add it.
  void addGroupEventLine(const QString& chatId, GroupEvent event);

 private:
  QString randomHex(int bytes);
  // "no group <id>", "not a member" or "admins only", else nothing.
  std::optional<MessagingError> refuseGroupChange(const QString& chatId, bool needsAdmin) const;
  MessagingResult<QString> resolveInvite(const QString& link) const;
  void emitGroupChanged(const QString& chatId);

  struct Invite {
    QString token;
    QString key;
  };
  QHash<QString, Invite> _invites;                  // group chat id -> its link
  QHash<QString, QString> _inviteChats;             // token -> group chat id
  std::mt19937_64 _groupRandom{0x6f726c696e64ULL};  // fixed: a new demo repeats its ids
};

// Starts with one demo contact reachable by handle.
class FakePeople : public PeoplePort, FakeConcern {
 public:
  static constexpr const char* kDemoHandle = "demo_friend";
  static constexpr const char* kDemoUserId = "u-demo-friend";
  explicit FakePeople(FakeWorld& world);
  QString myHandle() const override { return _myHandle; }
  void setHandle(const QString& handle, Reply<HandleResult> done) override;
  void checkHandle(const QString& handle, Reply<HandleResult> done) override;
  void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) override;
  void phoneHidden(Reply<bool> done) override;
  void setPhoneHidden(bool hidden, Reply<bool> done) override;
  void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) override;
  void listContacts(Reply<std::vector<Contact>> done) override;

  // Handle rules shared with the screens: the normal form and why one is refused.
  static QString normaliseHandle(const QString& handle);
  QString handleRefusal(const QString& normalised) const;

 private:
  QHash<QString, QString> _handles;  // handle -> user id
  QString _myHandle;
  bool _phoneHidden = false;
};

class FakeProfile : public ProfilePort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void myProfile(Reply<std::optional<Profile>> done) override;
  void setMyProfile(const Profile& profile, DoneReply done = {}) override;
  void setPeerName(const QString& peer, std::optional<QString> name, DoneReply done = {}) override;
  void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                     DoneReply done = {}) override;
};

// Trust over the peers' devices: a verified peer who gains a device breaks.
class FakeTrust : public TrustPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) override;
  void markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) override;
  void clearVerified(const QString& peer, DoneReply done = {}) override;
  void acceptBroken(const QString& peer, bool accept, DoneReply done = {}) override;
  void peerTrust(const QString& peer, Reply<VerifiedState> done) override;

  // The digest that safety numbers show and markVerified compares.
  QByteArray demoDigest(const QString& peer) const;
  // The demo menu's: adds a device to the peer and answers its number; any peer's identity
  // changes.
  int addPeerDevice(const QString& peer);
  void changePeerIdentity();

 private:
  void breakTrust(const QString& peer);

  QSet<QString> _noSafetyNumber;
};

}  // namespace orlind::app
