#pragma once

#include <QPointer>
#include <memory>

#include "bridge/runtime/pending.h"
#include "bridge/runtime/stream.h"
#include "core/simulation_clock.h"
#include "data/messaging/messaging_repository.h"
#include "data/messaging/voice_text_keeper.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

// Runs `f` once every messenger close started so far has answered: a messenger
// holds its data folder until its close is done, so a rebuilt repository for
// the same account opens only after the one it replaces has let go.
void afterEarlierCloses(std::function<void()> f);

// The repository of a signed-in person: every operation waits for the opening
// of the core messenger and then forwards to it, with the answers converted to
// the app's models. The messenger's events become app events; its connection
// state is also read every 3 seconds, so a change it did not report still
// reaches the screens.
class CoreMessagingRepository : public MessagingRepository, public VoiceTextKeeper {
  Q_OBJECT
 public:
  static constexpr int kPollMs = 3000;
  static constexpr int kSearchLimit = 50;

  // `userId` is the signed-in person the messenger opens for.
  CoreMessagingRepository(MessengerOpening opening, QString userId,
                          std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~CoreMessagingRepository() override;

  // The opening followed by the open step; shared with the services built over
  // the same messenger.
  MessengerOpening ready() const { return _ready; }
  std::optional<MessengerOpening> messengerOpening() const override { return _ready; }
  QString myUserId() const override { return _userId; }

  bool connected() const override { return _connected; }
  LinkSpeed uploadSpeed() const override;
  QDateTime serverNow() const override;
  void dispose() override;

  void listChats(Reply<std::vector<ChatSummary>> done) override;
  void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) override;
  void listChatStart(int limit, Reply<ChatListStart> done) override;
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
  void setPushToken(const QString& token, DoneReply done = {}) override;
  void pushWake(DoneReply done = {}) override;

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
  void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                   Reply<ChatMessage> done) override;
  void editMeeting(const QString& messageId, const MeetingCard& card, const QString& fallback,
                   DoneReply done = {}) override;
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
  // Groups (conversation)
  void groupInfo(const QString& chatId, Reply<GroupInfo> done) override;
  // Groups (group screens), in core_repository_groups.cpp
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

  // Bot buttons (new bot sheet)
  void pressButton(const QString& messageId, const QString& buttonData, DoneReply done = {}) override;

  // The handle read when the messenger opened (or last set); empty until known.
  QString myHandle() const override { return _handle; }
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

 private:
  using Handle = std::shared_ptr<bridge::Messenger>;
  void opened(const MessengerOpening::Result& r);
  static void close(const Handle& m);
  void onEvent(const bridge::MessengerEvent& e);
  void syncConnected();
  void schedulePoll();
  // Runs `use` with the open messenger, or hands the opening's failure to `fail`.
  void whenOpen(std::function<void(const Handle&)> use, std::function<void(MessagingError)> fail);
  template <class T, class Call, class Convert>
  void ask(Reply<T> done, bool refusable, Call call, Convert convert);
  template <class Call>
  void act(DoneReply done, Call call);

  MessengerOpening _ready;
  QString _userId;
  std::shared_ptr<SimulationClock> _clock;
  Handle _messenger;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
  std::optional<SimulationClock::TimerId> _poll;
  bool _connected = false;
  bool _disposed = false;
  mutable LinkSpeed _speed = LinkSpeed::Unknown;
  QString _handle;
};

}  // namespace orlind::app
