#pragma once

// Messaging's concerns, one small abstract class each: a screen or service takes the ports
// it uses (from the holder of the session in use, messaging_providers.h), and a test's fake
// of a concern implements only it. Every operation is asynchronous (its reply comes later on
// the event loop) except `connected`, `uploadSpeed`, `serverNow`, `machineClockOffMs` and
// `myHandle`.
//
// Each port's asynchronous operations are listed once, in its ORLIND_..._OPERATIONS list: the
// port declares them with `= 0`, and the core-backed and the demo's concerns override them
// all with `override`, so an added operation is written here and in each body only.

#include <QDateTime>
#include <optional>
#include <vector>

#include "data/messaging/media_types.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

// The link to the service, its clock, and the settings the core keeps for it.
#define ORLIND_SERVICE_LINK_OPERATIONS(END)                                                        \
  virtual void setMediaPolicy(const MediaPolicy& policy, DoneReply done = {}) END;                 \
  virtual void setNetworkType(NetworkType type, DoneReply done = {}) END;                          \
  /* "", "wifi", "ethernet", "mobile" or "mobile:<country>-<network>". */                          \
  virtual void setNetworkId(const QString& id, DoneReply done = {}) END;                           \
  /* Whether the core sends read receipts when chats are read (the person's setting). */           \
  virtual void setReadReceipts(bool on, DoneReply done = {}) END;                                  \
  /* Push: the device's push token goes to the core, which stores and registers it; a push wake-up \
   * asks the messenger's link to come up now. */                                                  \
  virtual void setPushToken(const QString& token, DoneReply done = {}) END;                        \
  virtual void pushWake(DoneReply done = {}) END;

class ServiceLinkPort {
 public:
  virtual ~ServiceLinkPort() = default;
  virtual bool connected() const = 0;
  virtual LinkSpeed uploadSpeed() const = 0;
  virtual QDateTime serverNow() const = 0;
  // How far this computer's clock is from the service's, in ms, once it is more than the
  // messenger's clock corrects; 0 while it is not (or nothing says so).
  virtual qint64 machineClockOffMs() const { return 0; }
  ORLIND_SERVICE_LINK_OPERATIONS(= 0)
};

// Chats and the chat list.
#define ORLIND_CHAT_LIST_OPERATIONS(END)                                                       \
  virtual void listChats(Reply<std::vector<ChatSummary>> done) END;                            \
  virtual void deleteChat(const QString& chatId, DoneReply done = {}) END;                     \
  virtual void setChatFlags(const QString& chatId, std::optional<bool> archived,               \
                            std::optional<bool> muted, std::optional<bool> pinned,             \
                            DoneReply done = {}) END;                                          \
  virtual void setChatTimer(const QString& chatId, int seconds, DoneReply done = {}) END;      \
  virtual void setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done = {}) \
      END;                                                                                     \
  virtual void markRead(const QString& chatId, DoneReply done = {}) END;                       \
  virtual void setTyping(const QString& chatId, bool typing, DoneReply done = {}) END;

class ChatListPort {
 public:
  virtual ~ChatListPort() = default;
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
  ORLIND_CHAT_LIST_OPERATIONS(= 0)
};

// Messages and sending them.
#define ORLIND_MESSAGES_OPERATIONS(END)                                                            \
  /* At most `limit` messages older than `beforeId` (the newest page without it), newest first. */ \
  virtual void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,     \
                            Reply<std::vector<ChatMessage>> done) END;                             \
  /* At most 50, newest first. */                                                                  \
  virtual void searchMessages(const QString& query, std::optional<QString> peerUserId,             \
                              Reply<std::vector<ChatMessage>> done) END;                           \
  virtual void sendText(const QString& chatId, const QString& text,                                \
                        std::optional<QString> replyToId, Reply<ChatMessage> done) END;            \
  virtual void editMessage(const QString& messageId, const QString& text, DoneReply done = {})     \
      END;                                                                                         \
  virtual void deleteMessage(const QString& messageId, bool forEveryone, DoneReply done = {}) END; \
  virtual void react(const QString& messageId, std::optional<QString> emoji, DoneReply done = {})  \
      END;                                                                                         \
  virtual void pinMessage(const QString& chatId, std::optional<QString> messageId,                 \
                          DoneReply done = {}) END;                                                \
  virtual void retry(const QString& messageId, DoneReply done = {}) END;                           \
  /* Copies of a message with its stored attachment, one per target chat, without uploading the    \
   * file again; fails when the service needs a new upload. */                                     \
  virtual void forwardAttachment(const QString& messageId, const QStringList& targets,             \
                                 Reply<std::vector<ChatMessage>> done) END;                        \
  /* Sends a local file as it is (no re-encoding), with an optional caption. */                    \
  virtual void sendFile(const QString& chatId, const QString& localPath, const QString& fileName,  \
                        const QString& mimeType, std::optional<QString> caption,                   \
                        std::optional<QString> replyToId, Reply<ChatMessage> done) END;            \
  /* Presses a button of a bot's message; the bot receives the button's data. */                   \
  virtual void pressButton(const QString& messageId, const QString& buttonData,                    \
                           DoneReply done = {}) END;

class MessagesPort {
 public:
  virtual ~MessagesPort() = default;
  ORLIND_MESSAGES_OPERATIONS(= 0)
};

// Polls, checklists and contact cards. Each is sent with its plain-text fallback for
// clients that cannot show it; changes arrive as MessageUpdated events.
#define ORLIND_RICH_CONTENT_OPERATIONS(END)                                                        \
  virtual void sendPoll(const QString& chatId, const ChatPoll& poll, const QString& fallback,      \
                        Reply<ChatMessage> done) END;                                              \
  /* Sets or moves the person's vote; none withdraws it. */                                        \
  virtual void vote(const QString& messageId, std::optional<int> option, DoneReply done = {}) END; \
  /* Closes the person's own poll and replaces its fallback text. */                               \
  virtual void closePoll(const QString& messageId, const QString& fallback, DoneReply done = {})   \
      END;                                                                                         \
  virtual void sendChecklist(const QString& chatId, const ChatChecklist& checklist,                \
                             const QString& fallback, Reply<ChatMessage> done) END;                \
  /* Replaces the ticked items of the person's own checklist and its fallback text. */             \
  virtual void setChecklistDone(const QString& messageId, const QSet<int>& done,                   \
                                const QString& fallback, DoneReply reply = {}) END;                \
  virtual void sendContact(const QString& chatId, const SharedContact& contact,                    \
                           const QString& fallback, Reply<ChatMessage> done) END;

class RichContentPort {
 public:
  virtual ~RichContentPort() = default;
  ORLIND_RICH_CONTENT_OPERATIONS(= 0)
};

// Media: sending prepared media, attachment transfers and view-once media.
#define ORLIND_MEDIA_OPERATIONS(END)                                                               \
  /* Sends prepared media: `media.variants` names the file of each quality. The message comes back \
   * as sending, its upload queued; a verified peer whose identity changed refuses it with         \
   * VerificationBroken. */                                                                        \
  virtual void sendMedia(const QString& chatId, const OutgoingMedia& media,                        \
                         std::optional<QString> caption, SendQuality quality,                      \
                         std::optional<QString> replyToId, std::optional<QString> sourceId,        \
                         SendOptions options, Reply<ChatMessage> done) END;                        \
  /* Adds `path` as the HD variant of a sent attachment; the core uploads and announces it. */     \
  virtual void addHdVariant(const QString& messageId, const QString& path, DoneReply done = {})    \
      END;                                                                                         \
  /* Starts downloading a received attachment (the best quality offered when none is named);       \
   * progress arrives as TransferProgress events, the finished file as MessageUpdated. */          \
  virtual void downloadAttachment(const QString& messageId, std::optional<MediaQuality> quality,   \
                                  DoneReply done = {}) END;                                        \
  /* Cancels the running or queued transfer of a message's attachment. */                          \
  virtual void cancelTransfer(const QString& messageId, DoneReply done = {}) END;                  \
  /* Opens a received view-once message once: its media file and its window. */                    \
  virtual void openViewOnce(const QString& messageId, Reply<ViewOnceOpened> done) END;             \
  /* Ends the viewing; the media is gone on this device afterwards. */                             \
  virtual void closeViewOnce(const QString& messageId, DoneReply done = {}) END;

class MediaPort {
 public:
  virtual ~MediaPort() = default;
  ORLIND_MEDIA_OPERATIONS(= 0)
};

// Locations: a one-off point when `location` has no live-until time, else a live location
// whose later positions go by updateLocation, as a change of the same message. Both carry
// the plain-text fallback.
#define ORLIND_LOCATION_OPERATIONS(END)                                               \
  virtual void sendLocation(const QString& chatId, const ChatLocation& location,      \
                            const QString& fallback, Reply<ChatMessage> done) END;    \
  virtual void updateLocation(const QString& messageId, const ChatLocation& location, \
                              const QString& fallback, DoneReply done = {}) END;

class LocationPort {
 public:
  virtual ~LocationPort() = default;
  ORLIND_LOCATION_OPERATIONS(= 0)
};

// Meeting cards: a card goes with its plain-text fallback. The answers are the
// participants' "✅" and "❌" reactions, which come back as the card's replies; an edit
// (a new time, a cancellation) replaces the card and the fallback of the same message.
// Both changes arrive as MessageUpdated events.
#define ORLIND_MEETINGS_OPERATIONS(END)                                           \
  virtual void sendMeeting(const QString& chatId, const MeetingCard& card,        \
                           const QString& fallback, Reply<ChatMessage> done) END; \
  virtual void editMeeting(const QString& messageId, const MeetingCard& card,     \
                           const QString& fallback, DoneReply done = {}) END;

class MeetingsPort {
 public:
  virtual ~MeetingsPort() = default;
  ORLIND_MEETINGS_OPERATIONS(= 0)
};

// Groups. Member changes serve legacy and v2 groups alike.
#define ORLIND_GROUPS_OPERATIONS(END)                                                             \
  /* The group's information: its members' count, who may change it, and whether the person is    \
   * still in it. */                                                                              \
  virtual void groupInfo(const QString& chatId, Reply<GroupInfo> done) END;                       \
  /* Answers the new group's chat id. */                                                          \
  virtual void createGroup(const QString& name, const QStringList& memberIds,                     \
                           const std::optional<QByteArray>& avatar, Reply<QString> done) END;     \
  virtual void leaveGroup(const QString& chatId, DoneReply done = {}) END;                        \
  virtual void addGroupMembers(const QString& chatId, const QStringList& userIds,                 \
                               DoneReply done = {}) END;                                          \
  /* The public invite link in its normal form; `reset` makes a new one and the old one stops     \
   * working. */                                                                                  \
  virtual void groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) END;       \
  /* Both take a link in any accepted form. */                                                    \
  virtual void previewInvite(const QString& link, Reply<GroupInvitePreview> done) END;            \
  /* Answers the group's chat id, also for someone who already is a member. */                    \
  virtual void joinByInvite(const QString& link, Reply<QString> done) END;                        \
  /* Changes only what is given; `removeAvatar` drops the photo. */                               \
  virtual void updateGroup(const QString& chatId, const GroupUpdate& update, DoneReply done = {}) \
      END;                                                                                        \
  virtual void setGroupAdmin(const QString& chatId, const QString& userId, bool admin,            \
                             DoneReply done = {}) END;                                            \
  virtual void removeGroupMember(const QString& chatId, const QString& userId,                    \
                                 DoneReply done = {}) END;

class GroupsPort {
 public:
  virtual ~GroupsPort() = default;
  ORLIND_GROUPS_OPERATIONS(= 0)
};

// People: the own handle, finding others by handle or number, and the contacts.
#define ORLIND_PEOPLE_OPERATIONS(END)                                                              \
  virtual void setHandle(const QString& handle, Reply<HandleResult> done) END;                     \
  virtual void checkHandle(const QString& handle, Reply<HandleResult> done) END;                   \
  virtual void lookupHandle(const QString& handle, Reply<std::optional<HandleMatch>> done) END;    \
  /* Whether the number is hidden from discovery by phone (true: nobody finds the person by it); a \
   * change answers the value the service now holds. */                                            \
  virtual void phoneHidden(Reply<bool> done) END;                                                  \
  virtual void setPhoneHidden(bool hidden, Reply<bool> done) END;                                  \
  virtual void lookupContacts(const QStringList& phones, Reply<std::vector<ContactMatch>> done)    \
      END;                                                                                         \
  virtual void listContacts(Reply<std::vector<Contact>> done) END;

class PeoplePort {
 public:
  virtual ~PeoplePort() = default;
  virtual QString myHandle() const = 0;
  ORLIND_PEOPLE_OPERATIONS(= 0)
};

// The own profile and the person's own names and pictures for others.
#define ORLIND_PROFILE_OPERATIONS(END)                                                            \
  virtual void myProfile(Reply<std::optional<Profile>> done) END;                                 \
  virtual void setMyProfile(const Profile& profile, DoneReply done = {}) END;                     \
  virtual void setPeerName(const QString& peer, std::optional<QString> name, DoneReply done = {}) \
      END;                                                                                        \
  /* The person's own picture (JPEG) for a contact, shown instead of the contact's photo and kept \
   * for this person only; none clears it. */                                                     \
  virtual void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,          \
                             DoneReply done = {}) END;

class ProfilePort {
 public:
  virtual ~ProfilePort() = default;
  ORLIND_PROFILE_OPERATIONS(= 0)
};

// Trust in a peer: safety numbers, verification, and a changed identity let through.
#define ORLIND_TRUST_OPERATIONS(END)                                                              \
  virtual void safetyNumber(const QString& peer, bool refresh, Reply<SafetyNumber> done) END;     \
  virtual void markVerified(const QString& peer, const QByteArray& fingerprint, Reply<bool> done) \
      END;                                                                                        \
  virtual void clearVerified(const QString& peer, DoneReply done = {}) END;                       \
  virtual void acceptBroken(const QString& peer, bool accept, DoneReply done = {}) END;           \
  virtual void peerTrust(const QString& peer, Reply<VerifiedState> done) END;

class TrustPort {
 public:
  virtual ~TrustPort() = default;
  ORLIND_TRUST_OPERATIONS(= 0)
};

}  // namespace orlind::app
