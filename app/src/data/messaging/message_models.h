#pragma once

// The app's own forms of what the messaging layer hands to the screens:
// immutable values, changed by building a copy.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

#include "data/messaging/meeting_card.h"
#include "data/messaging/message_content.h"
#include "orlind_bridge_gen/records/call_outcome.h"
#include "orlind_bridge_gen/records/contact_match.h"
#include "orlind_bridge_gen/records/handle_match.h"

namespace orlind::app {

enum class MessageStatus { Sending, Sent, Delivered, Failed, Read };
enum class AttachmentKind { Image, Video, Voice, File };
enum class MediaQuality { Low, Standard, Hd, Original };
enum class TransferState { None, Queued, Running, Paused, Done, Failed };
enum class ViewOnceState { Unopened, Open, Opened, Expired };
enum class ChatNoticeKind {
  TimerChanged,
  ScreenCaptured,
  AccountDeleted,
  IdentityChanged,
  ChatRestored,
  DeviceAdded,
  VerificationBroken,
  UnknownDeviceRejected
};
enum class GroupEventKind {
  Created,
  MembersAdded,
  MemberRemoved,
  MemberLeft,
  Renamed,
  AvatarChanged,
  DescriptionChanged,
  AdminsChanged,
  JoinedByLink,
  Upgraded
};
// How a call ended, as the core records it: the calls use the same type.
using CallOutcome = bridge::CallOutcome;
enum class BotButtonStyle { Normal, Primary, Danger };
enum class GroupRole { Member, Admin, Owner };
enum class LinkSpeed { Unknown, VerySlow, Slow, Medium, Fast };
enum class VerifiedState { Unverified, Verified, Broken };

// "sending", "sent", ... : the names keys and QML use.
QString messageStatusName(MessageStatus s);
// "timerChanged", "deviceAdded", ... : the names QML uses.
QString chatNoticeKindName(ChatNoticeKind k);

struct ReplyPreview {
  QString messageId;
  bool outgoing = false;
  QString text;
  std::optional<AttachmentKind> kind;
  bool operator==(const ReplyPreview&) const = default;
};

struct Reaction {
  QString emoji;
  int count = 0;
  bool mine = false;
  bool operator==(const Reaction&) const = default;
};

struct BotButton {
  QString id;
  QString label;
  BotButtonStyle style = BotButtonStyle::Normal;
  bool pressed = false;
  bool operator==(const BotButton&) const = default;
};

struct Attachment {
  AttachmentKind kind = AttachmentKind::File;
  QString mimeType;
  std::optional<QString> fileName;
  qint64 size = 0;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> durationMs;
  std::optional<QByteArray> thumbnail;
  std::optional<std::vector<int>> waveform;
  std::vector<MediaQuality> available;
  std::optional<QString> localPath;
  std::optional<MediaQuality> localQuality;
  TransferState download = TransferState::None;
  TransferState upload = TransferState::None;
  double progress = 0;
  bool videoNote = false;
  bool operator==(const Attachment&) const = default;
};

struct ViewOnceInfo {
  ViewOnceState state = ViewOnceState::Unopened;
  int viewWindowS = 10;
  int openedBy = 0;
  bool operator==(const ViewOnceInfo&) const = default;
};

struct ChatNotice {
  ChatNoticeKind kind = ChatNoticeKind::TimerChanged;
  std::optional<QString> actor;  // none: the reader
  std::optional<QString> actorName;
  int expiresInS = 0;
  int deviceId = 0;
  std::optional<QString> deviceLabel;
  bool operator==(const ChatNotice&) const = default;
};

struct GroupEvent {
  GroupEventKind kind = GroupEventKind::Created;
  std::optional<QString> actor;
  std::optional<QString> actorName;
  QStringList targetNames;
  QStringList targets;
  std::optional<QString> name;
  // A change of admins: whether its targets hold the right after it (unknown on older lines).
  std::optional<bool> admin;
  bool operator==(const GroupEvent&) const = default;
};

struct CallRecord {
  QByteArray callId;
  bool outgoing = false;
  CallOutcome outcome = CallOutcome::answered;
  QDateTime startedAt;
  int durationS = 0;
  bool operator==(const CallRecord&) const = default;
};

struct ChatMessage {
  QString id;
  QString chatId;
  bool outgoing = false;
  QString text;
  QDateTime sentAt;
  MessageStatus status = MessageStatus::Sending;
  std::optional<ReplyPreview> replyTo;
  std::optional<QDateTime> editedAt;
  bool deleted = false;
  std::vector<Reaction> reactions;
  std::optional<Attachment> attachment;
  std::vector<BotButton> buttons;
  std::optional<QString> senderId;
  std::optional<QString> senderName;
  std::optional<GroupEvent> groupEvent;
  std::optional<CallRecord> call;
  int expiresInS = 0;
  std::optional<QDateTime> expiresAt;
  std::optional<ViewOnceInfo> viewOnce;
  std::optional<ChatNotice> notice;
  bool quoteExpired = false;
  std::optional<QString> speak;
  bool needsUpdate = false;
  std::optional<QString> threadRoot;
  std::optional<QString> topicId;
  // The structured payloads; the text is their plain-text fallback.
  std::optional<ChatPoll> poll;
  std::optional<ChatChecklist> checklist;
  std::optional<SharedContact> contact;
  // A one-off point or a live location; the text is its plain-text fallback.
  std::optional<ChatLocation> location;
  // A scheduled meeting; the text is its plain-text fallback.
  std::optional<MeetingCard> meeting;

  ChatMessage withStatus(MessageStatus s) const {
    ChatMessage m = *this;
    m.status = s;
    return m;
  }
  // A group event, a call line or a notice: drawn as a system line.
  bool isSystem() const { return groupEvent || call || notice; }
  bool operator==(const ChatMessage&) const = default;
};

struct ChatSummary {
  QString id;
  std::optional<QString> phone;
  std::optional<QString> name;
  std::optional<QString> customName;
  std::optional<QByteArray> avatar;
  bool customAvatar = false;
  bool muted = false;
  bool pinned = false;
  bool archived = false;
  bool typing = false;
  bool bot = false;
  bool group = false;
  int memberCount = 0;
  std::optional<QString> lastSenderName;
  std::optional<AttachmentKind> lastKind;
  std::optional<QDateTime> botOnlineAt;
  LinkSpeed peerLinkSpeed = LinkSpeed::Unknown;
  std::optional<QString> lastText;
  std::optional<QDateTime> lastAt;
  bool lastOutgoing = false;
  std::optional<MessageStatus> lastStatus;
  int unread = 0;
  std::optional<CallRecord> lastCall;
  int timerS = 0;
  bool blockScreenshots = false;
  std::optional<ChatNotice> lastNotice;
  std::optional<GroupEvent> lastGroupEvent;
  std::optional<ReplyPreview> pinnedMessage;
  bool lastNeedsUpdate = false;
  bool teamGuarded = false;
  bool operator==(const ChatSummary&) const = default;
};

// The start of the chat list, read before the whole of it for the first screen.
struct ChatListStart {
  // The first chats that are not archived, pinned first, then the newest; then the own chat
  // when the list holds it further down.
  std::vector<ChatSummary> chats;
  int archived = 0;  // the archived chats of the whole list
};

struct Contact {
  QString userId;
  QString phone;  // empty when none
  std::optional<QString> name;
  std::optional<QByteArray> avatar;
  bool operator==(const Contact&) const = default;
};

struct Profile {
  std::optional<QString> name;
  std::optional<QByteArray> avatar;
  bool operator==(const Profile&) const = default;
};

// A view-once message opened on this device: what to show and until when.
struct ViewOnceOpened {
  QString text;
  std::optional<QString> localPath;
  std::optional<QString> mimeType;
  int viewWindowS = 0;
  QDateTime closesAt;
  bool operator==(const ViewOnceOpened&) const = default;
};

struct HandleResult {
  QString handle;
  bool ok = false;
  QString reason;
  std::optional<QDateTime> setAt;
  bool operator==(const HandleResult&) const = default;
};

// A person found by handle: the core's record as it comes.
using HandleMatch = bridge::HandleMatch;

// A phone number the service knows, with its user: the core's record as it comes.
using ContactMatch = bridge::ContactMatch;

struct SafetyNumber {
  QStringList groups;
  QByteArray fingerprint;
  int ownDeviceCount = 0;
  int peerDeviceCount = 0;
  VerifiedState state = VerifiedState::Unverified;
  bool refreshed = false;
  bool available = true;
};

struct GroupMember {
  QString id;
  GroupRole role = GroupRole::Member;
  std::optional<QString> name;
  std::optional<QString> phone;
  std::optional<QByteArray> avatar;
  bool isMe = false;  // this entry is the own user
  bool operator==(const GroupMember&) const = default;
};

// What an invite link shows before joining.
struct GroupInvitePreview {
  QString name;
  int memberCount = 0;
  std::optional<QByteArray> avatar;
  bool alreadyMember = false;
  bool operator==(const GroupInvitePreview&) const = default;
};

// What the conversation reads of a group: who may change it, and whether
// the person is still in it.
struct GroupInfo {
  QString chatId;
  QString name;
  std::optional<QByteArray> avatar;
  std::optional<QString> description;
  std::vector<GroupMember> members;
  int memberCount = 0;
  bool onlyAdminsCanEdit = false;
  bool left = false;
  std::optional<GroupRole> myRole;
  int expiresInS = 0;
  // The group's state on this device parted from what a received message
  // carried (groups v2 only).
  bool forked = false;
  // The chat a first-generation group moved to; its old chat is history then.
  std::optional<QString> movedTo;
  bool operator==(const GroupInfo&) const = default;
};
// A change of a group's details; what is none stays as it is.
struct GroupUpdate {
  std::optional<QString> name;
  std::optional<QString> description;
  std::optional<QByteArray> avatar;
  bool removeAvatar = false;
  std::optional<bool> onlyAdminsCanEdit;
  bool operator==(const GroupUpdate&) const = default;
};
// False once the person left; true when editing is open to every member;
// else only for admins and owners.
bool canEditGroup(const GroupInfo& g);

// A chat id beginning with "g:" is a group.
bool isGroupChatId(const QString& chatId);
// The chat with oneself: the own id is known, not empty and equals the chat id.
bool isSavedChatId(const QString& chatId, const std::optional<QString>& myUserId);

// Index of the step nearest to `seconds` on a log scale (seconds taken as at
// least 1; the first of equal distances wins; 0 for an empty list).
int nearestTimerStep(const std::vector<int>& steps, int seconds);

// The timer sheet's two step tables.
const std::vector<int>& timerStepsAfterSending();
const std::vector<int>& timerStepsAfterReading();

// The reply preview of `m`: text cut to 100 UTF-16 units, empty when deleted
// or view-once; no kind when deleted.
ReplyPreview replyPreviewOf(const ChatMessage& m);

}  // namespace orlind::app
