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
  qint64 machineClockOffMs() const override { return _w.machineClockOffMs; }
  ORLIND_SERVICE_LINK_OPERATIONS(override)

  // Test seam: how far this computer's clock reads from the service's.
  void setMachineClockOffMs(qint64 ms) { _w.machineClockOffMs = ms; }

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
  ORLIND_CHAT_LIST_OPERATIONS(override)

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
  ORLIND_MESSAGES_OPERATIONS(override)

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
  ORLIND_RICH_CONTENT_OPERATIONS(override)
};

// Media and the words kept with voice notes: both are about a message's attachment.
class FakeMedia : public MediaPort, public VoiceTextKeeper, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  ORLIND_MEDIA_OPERATIONS(override)
  ORLIND_VOICE_TEXT_OPERATIONS(override)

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
  ORLIND_LOCATION_OPERATIONS(override)
};

// The cards keep the core's refusals (no topic, no start, a new card already cancelled, an
// edit of another's card).
class FakeMeetings : public MeetingsPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  ORLIND_MEETINGS_OPERATIONS(override)
};

// The demo knows only the groups it made and those a test seeds. Refusals come before any
// change, with the service's texts.
class FakeGroups : public GroupsPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  ORLIND_GROUPS_OPERATIONS(override)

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
  ORLIND_PEOPLE_OPERATIONS(override)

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
  ORLIND_PROFILE_OPERATIONS(override)
};

// Trust over the peers' devices: a verified peer who gains a device breaks.
class FakeTrust : public TrustPort, FakeConcern {
 public:
  using FakeConcern::FakeConcern;
  ORLIND_TRUST_OPERATIONS(override)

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
