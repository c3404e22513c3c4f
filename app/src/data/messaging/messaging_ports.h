#pragma once

// Messaging's concerns, one small abstract class each: a screen or service takes the ports
// it uses (from the holder of the session in use, messaging_providers.h), and a test's fake
// of a concern implements only it. Every operation is asynchronous (its reply comes later on
// the event loop) except `connected`, `uploadSpeed`, `serverNow` and `myHandle`.

#include <QDateTime>
#include <optional>
#include <vector>

#include "data/messaging/media_types.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

// The link to the service, its clock, and the settings the core keeps for it.
class ServiceLinkPort {
 public:
  virtual ~ServiceLinkPort() = default;
  virtual bool connected() const = 0;
  virtual LinkSpeed uploadSpeed() const = 0;
  virtual QDateTime serverNow() const = 0;
  virtual void setMediaPolicy(const MediaPolicy& policy, DoneReply done = {}) = 0;
  virtual void setNetworkType(NetworkType type, DoneReply done = {}) = 0;
  // "", "wifi", "ethernet", "mobile" or "mobile:<country>-<network>".
  virtual void setNetworkId(const QString& id, DoneReply done = {}) = 0;
  // Whether the core sends read receipts when chats are read (the person's setting).
  virtual void setReadReceipts(bool on, DoneReply done = {}) = 0;
  // Push: the device's push token goes to the core, which stores and registers it;
  // a push wake-up asks the messenger's link to come up now.
  virtual void setPushToken(const QString& token, DoneReply done = {}) = 0;
  virtual void pushWake(DoneReply done = {}) = 0;
};

// Chats and the chat list.
class ChatListPort {
 public:
  virtual ~ChatListPort() = default;
  virtual void listChats(Reply<std::vector<ChatSummary>> done) = 0;
  // One chat as listChats gives it; none when listChats would not list it. This default
  // reads the whole list.
  virtual void listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) {
    listChats([chatId, done = std::move(done)](MessagingResult<std::vector<ChatSummary>> r) {
      if (!done) return;
      if (!r) return done(std::unexpected(std::move(r.error())));
      for (ChatSummary& c : *r) {
        if (c.id == chatId) return done(std::optional<ChatSummary>(std::move(c)));
      }
      done(std::optional<ChatSummary>());
    });
  }
  // The start of the list (at most `limit` chats, see ChatListStart), each chat as listChats
  // gives it: what the chat list shows while the whole list is read. This default has none
  // to offer and fails at once, so the whole list is all there is.
  virtual void listChatStart(int limit, Reply<ChatListStart> done) {
    Q_UNUSED(limit);
    if (done) done(std::unexpected(MessagingError::badState(QStringLiteral("no start of the list"))));
  }
  virtual void deleteChat(const QString& chatId, DoneReply done = {}) = 0;
  virtual void setChatFlags(const QString& chatId, std::optional<bool> archived,
                            std::optional<bool> muted, std::optional<bool> pinned,
                            DoneReply done = {}) = 0;
  virtual void setChatTimer(const QString& chatId, int seconds, DoneReply done = {}) = 0;
  virtual void setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done = {}) = 0;
  virtual void markRead(const QString& chatId, DoneReply done = {}) = 0;
  virtual void setTyping(const QString& chatId, bool typing, DoneReply done = {}) = 0;
};

// Messages and sending them.
class MessagesPort {
 public:
  virtual ~MessagesPort() = default;
  // At most `limit` messages older than `beforeId` (the newest page without
  // it), newest first.
  virtual void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                            Reply<std::vector<ChatMessage>> done) = 0;
  // At most 50, newest first.
  virtual void searchMessages(const QString& query, std::optional<QString> peerUserId,
                              Reply<std::vector<ChatMessage>> done) = 0;
  virtual void sendText(const QString& chatId, const QString& text,
                        std::optional<QString> replyToId, Reply<ChatMessage> done) = 0;
  virtual void editMessage(const QString& messageId, const QString& text, DoneReply done = {}) = 0;
  virtual void deleteMessage(const QString& messageId, bool forEveryone, DoneReply done = {}) = 0;
  virtual void react(const QString& messageId, std::optional<QString> emoji,
                     DoneReply done = {}) = 0;
  virtual void pinMessage(const QString& chatId, std::optional<QString> messageId,
                          DoneReply done = {}) = 0;
  virtual void retry(const QString& messageId, DoneReply done = {}) = 0;
  // Copies of a message with its stored attachment, one per target chat,
  // without uploading the file again; fails when the service needs a new upload.
  virtual void forwardAttachment(const QString& messageId, const QStringList& targets,
                                 Reply<std::vector<ChatMessage>> done) = 0;
  // Sends a local file as it is (no re-encoding), with an optional caption.
  virtual void sendFile(const QString& chatId, const QString& localPath, const QString& fileName,
                        const QString& mimeType, std::optional<QString> caption,
                        std::optional<QString> replyToId, Reply<ChatMessage> done) = 0;
  // Presses a button of a bot's message; the bot receives the button's data.
  virtual void pressButton(const QString& messageId, const QString& buttonData,
                           DoneReply done = {}) = 0;
};

// Polls, checklists and contact cards. Each is sent with its plain-text fallback for
// clients that cannot show it; changes arrive as MessageUpdated events.
class RichContentPort {
 public:
  virtual ~RichContentPort() = default;
  virtual void sendPoll(const QString& chatId, const ChatPoll& poll, const QString& fallback,
                        Reply<ChatMessage> done) = 0;
  // Sets or moves the person's vote; none withdraws it.
  virtual void vote(const QString& messageId, std::optional<int> option, DoneReply done = {}) = 0;
  // Closes the person's own poll and replaces its fallback text.
  virtual void closePoll(const QString& messageId, const QString& fallback, DoneReply done = {}) = 0;
  virtual void sendChecklist(const QString& chatId, const ChatChecklist& checklist,
                             const QString& fallback, Reply<ChatMessage> done) = 0;
  // Replaces the ticked items of the person's own checklist and its fallback text.
  virtual void setChecklistDone(const QString& messageId, const QSet<int>& done,
                                const QString& fallback, DoneReply reply = {}) = 0;
  virtual void sendContact(const QString& chatId, const SharedContact& contact,
                           const QString& fallback, Reply<ChatMessage> done) = 0;
};

// Media: sending prepared media, attachment transfers and view-once media.
class MediaPort {
 public:
  virtual ~MediaPort() = default;
  // Sends prepared media: `media.variants` names the file of each quality.
  // The message comes back as sending, its upload queued; a verified peer
  // whose identity changed refuses it with VerificationBroken.
  virtual void sendMedia(const QString& chatId, const OutgoingMedia& media, std::optional<QString> caption,
                         SendQuality quality, std::optional<QString> replyToId, std::optional<QString> sourceId,
                         SendOptions options, Reply<ChatMessage> done) = 0;
  // Adds `path` as the HD variant of a sent attachment; the core uploads and announces it.
  virtual void addHdVariant(const QString& messageId, const QString& path, DoneReply done = {}) = 0;
  // Starts downloading a received attachment (the best quality offered when none is named);
  // progress arrives as TransferProgress events, the finished file as MessageUpdated.
  virtual void downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,
                                  DoneReply done = {}) = 0;
  // Cancels the running or queued transfer of a message's attachment.
  virtual void cancelTransfer(const QString& messageId, DoneReply done = {}) = 0;
  // Opens a received view-once message once: its media file and its window.
  virtual void openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) = 0;
  // Ends the viewing; the media is gone on this device afterwards.
  virtual void closeViewOnce(const QString& messageId, DoneReply done = {}) = 0;
};

// Locations: a one-off point when `location` has no live-until time, else a live location
// whose later positions go by updateLocation, as a change of the same message. Both carry
// the plain-text fallback.
class LocationPort {
 public:
  virtual ~LocationPort() = default;
  virtual void sendLocation(const QString& chatId, const ChatLocation& location,
                            const QString& fallback, Reply<ChatMessage> done) = 0;
  virtual void updateLocation(const QString& messageId, const ChatLocation& location,
                              const QString& fallback, DoneReply done = {}) = 0;
};

// Meeting cards: a card goes with its plain-text fallback. The answers are the
// participants' "✅" and "❌" reactions, which come back as the card's replies; an edit
// (a new time, a cancellation) replaces the card and the fallback of the same message.
// Both changes arrive as MessageUpdated events.
class MeetingsPort {
 public:
  virtual ~MeetingsPort() = default;
  virtual void sendMeeting(const QString& chatId, const MeetingCard& card, const QString& fallback,
                           Reply<ChatMessage> done) = 0;
  virtual void editMeeting(const QString& messageId, const MeetingCard& card, const QString& fallback,
                           DoneReply done = {}) = 0;
};

// Groups. Member changes serve legacy and v2 groups alike.
class GroupsPort {
 public:
  virtual ~GroupsPort() = default;
  // The group's information: its members' count, who may change it, and
  // whether the person is still in it.
  virtual void groupInfo(const QString& chatId, Reply<GroupInfo> done) = 0;
  // Answers the new group's chat id.
  virtual void createGroup(const QString& name, const QStringList& memberIds,
                           const std::optional<QByteArray>& avatar, Reply<QString> done) = 0;
  virtual void leaveGroup(const QString& chatId, DoneReply done = {}) = 0;
  virtual void addGroupMembers(const QString& chatId, const QStringList& userIds,
                               DoneReply done = {}) = 0;
  // The public invite link in its normal form; `reset` makes a new one and
  // the old one stops working.
  virtual void groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) = 0;
  // Both take a link in any accepted form.
  virtual void previewInvite(const QString& link, Reply<GroupInvitePreview> done) = 0;
  // Answers the group's chat id, also for someone who already is a member.
  virtual void joinByInvite(const QString& link, Reply<QString> done) = 0;
  // Changes only what is given; `removeAvatar` drops the photo.
  virtual void updateGroup(const QString& chatId, const GroupUpdate& update, DoneReply done = {}) = 0;
  virtual void setGroupAdmin(const QString& chatId, const QString& userId, bool admin, DoneReply done = {}) = 0;
  virtual void removeGroupMember(const QString& chatId, const QString& userId, DoneReply done = {}) = 0;
};

// People: the own handle, finding others by handle or number, and the contacts.
class PeoplePort {
 public:
  virtual ~PeoplePort() = default;
  virtual QString myHandle() const = 0;
  virtual void setHandle(const QString& handle, Reply<HandleResult> done) = 0;
  virtual void checkHandle(const QString& handle, Reply<HandleResult> done) = 0;
  virtual void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) = 0;
  // Whether the number is hidden from discovery by phone (true: nobody finds the person
  // by it); a change answers the value the service now holds.
  virtual void phoneHidden(Reply<bool> done) = 0;
  virtual void setPhoneHidden(bool hidden, Reply<bool> done) = 0;
  virtual void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done) = 0;
  virtual void listContacts(Reply<std::vector<Contact>> done) = 0;
};

// The own profile and the person's own names and pictures for others.
class ProfilePort {
 public:
  virtual ~ProfilePort() = default;
  virtual void myProfile(Reply<std::optional<Profile>> done) = 0;
  virtual void setMyProfile(const Profile& profile, DoneReply done = {}) = 0;
  virtual void setPeerName(const QString& peer, std::optional<QString> name,
                           DoneReply done = {}) = 0;
  // The person's own picture (JPEG) for a contact, shown instead of the
  // contact's photo and kept for this person only; none clears it.
  virtual void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                             DoneReply done = {}) = 0;
};

// Trust in a peer: safety numbers, verification, and a changed identity let through.
class TrustPort {
 public:
  virtual ~TrustPort() = default;
  virtual void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) = 0;
  virtual void markVerified(const QString& peer, const QByteArray& fingerprint,
                            Reply<bool> done) = 0;
  virtual void clearVerified(const QString& peer, DoneReply done = {}) = 0;
  virtual void acceptBroken(const QString& peer, bool accept, DoneReply done = {}) = 0;
  virtual void peerTrust(const QString& peer, Reply<VerifiedState> done) = 0;
};

}  // namespace orlind::app
