#pragma once

// The core-backed repository's concerns, one class per port, each over the repository's
// shared context: every operation waits for the opening of the messenger and forwards to
// it, with the answers converted to the app's models. Trust, profile, groups and the rest
// can each be built and used alone over a context.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "data/messaging/core_repository_context.h"
#include "data/messaging/messaging_ports.h"
#include "data/messaging/voice_text_keeper.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

class CoreConcern {
 public:
  explicit CoreConcern(const CoreRepositoryContext& context) : _c(context) {}

 protected:
  using Handle = CoreRepositoryContext::Handle;
  const CoreRepositoryContext& _c;
};

// The link's state is read from the messenger when it opens and every kPollMs after, so a
// change it did not report still reaches the screens as ConnectionChanged.
class CoreServiceLink : public ServiceLinkPort, CoreConcern {
 public:
  static constexpr int kPollMs = 3000;
  CoreServiceLink(const CoreRepositoryContext& context, std::shared_ptr<SimulationClock> clock,
                  std::function<void(const MessagingEvent&)> send);
  ~CoreServiceLink() override { dispose(); }
  // The messenger is open: its state is read now and then polled.
  void opened(const Handle& m);
  // What the messenger's own event said.
  void noteConnected(bool connected) { _connected = connected; }
  void dispose();

  bool connected() const override { return _connected; }
  LinkSpeed uploadSpeed() const override;
  QDateTime serverNow() const override;
  void setMediaPolicy(const MediaPolicy& policy, DoneReply done = {}) override;
  void setNetworkType(NetworkType type, DoneReply done = {}) override;
  void setNetworkId(const QString& id, DoneReply done = {}) override;
  void setReadReceipts(bool on, DoneReply done = {}) override;
  void setPushToken(const QString& token, DoneReply done = {}) override;
  void pushWake(DoneReply done = {}) override;

 private:
  void syncConnected();
  void schedulePoll();

  std::shared_ptr<SimulationClock> _clock;
  std::function<void(const MessagingEvent&)> _send;
  Handle _messenger;
  std::optional<SimulationClock::TimerId> _poll;
  bool _connected = false;
  bool _disposed = false;
  mutable LinkSpeed _speed = LinkSpeed::Unknown;
};

class CoreChatList : public ChatListPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  void listChats(Reply<std::vector<ChatSummary>> done) override;
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override;
  void listChatStart(int limit, Reply<ChatListStart> done) override;
  void deleteChat(const QString& chatId, DoneReply done = {}) override;
  void setChatFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                    std::optional<bool> pinned, DoneReply done = {}) override;
  void setChatTimer(const QString& chatId, int seconds, DoneReply done = {}) override;
  void setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done = {}) override;
  void markRead(const QString& chatId, DoneReply done = {}) override;
  void setTyping(const QString& chatId, bool typing, DoneReply done = {}) override;
};

class CoreMessages : public MessagesPort, CoreConcern {
 public:
  static constexpr int kSearchLimit = 50;
  using CoreConcern::CoreConcern;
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
  void pressButton(const QString& messageId, const QString& buttonData,
                   DoneReply done = {}) override;
};

class CoreRichContent : public RichContentPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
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

class CoreLocations : public LocationPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  void sendLocation(const QString& chatId, const ChatLocation& location, const QString& fallback,
                    Reply<ChatMessage> done) override;
  void updateLocation(const QString& messageId, const ChatLocation& location,
                      const QString& fallback, DoneReply done = {}) override;
};

class CoreMeetings : public MeetingsPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                   Reply<ChatMessage> done) override;
  void editMeeting(const QString& messageId, const MeetingCard& card, const QString& fallback,
                   DoneReply done = {}) override;
};

// Media and the words kept with voice notes: both are about a message's attachment.
class CoreMedia : public MediaPort, public VoiceTextKeeper, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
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
};

// Member changes ask the core first whether the chat is a v2 group and take the v2 call for
// one; invite links reach the core only in their normal form.
class CoreGroups : public GroupsPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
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
};

class CorePeople : public PeoplePort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  // The messenger is open: its handle is read once.
  void opened(const Handle& m);

  // The handle read when the messenger opened (or last set); empty until known.
  QString myHandle() const override { return *_handle; }
  void setHandle(const QString& handle, Reply<HandleResult> done) override;
  void checkHandle(const QString& handle, Reply<HandleResult> done) override;
  void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) override;
  void phoneHidden(Reply<bool> done) override;
  void setPhoneHidden(bool hidden, Reply<bool> done) override;
  void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) override;
  void listContacts(Reply<std::vector<Contact>> done) override;

 private:
  // Shared with the answers in flight, which may outlive this object.
  std::shared_ptr<QString> _handle = std::make_shared<QString>();
};

class CoreProfile : public ProfilePort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  void myProfile(Reply<std::optional<Profile>> done) override;
  void setMyProfile(const Profile& profile, DoneReply done = {}) override;
  void setPeerName(const QString& peer, std::optional<QString> name, DoneReply done = {}) override;
  void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                     DoneReply done = {}) override;
};

class CoreTrust : public TrustPort, CoreConcern {
 public:
  using CoreConcern::CoreConcern;
  void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) override;
  void markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) override;
  void clearVerified(const QString& peer, DoneReply done = {}) override;
  void acceptBroken(const QString& peer, bool accept, DoneReply done = {}) override;
  void peerTrust(const QString& peer, Reply<VerifiedState> done) override;
};

}  // namespace orlind::app
