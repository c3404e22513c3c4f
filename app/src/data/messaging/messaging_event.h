#pragma once

#include <QMetaType>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include "data/messaging/message_models.h"

namespace orlind::app {

// One app event of the repository's stream. The kind says which fields carry
// meaning; the others keep their defaults.
struct MessagingEvent {
  enum class Kind {
    ConnectionChanged,
    MessageAdded,
    MessageStatusChanged,
    MessageUpdated,
    MessageRemoved,
    TypingChanged,
    ChatChanged,
    ChatRead,
    PeerIdentityChanged,
    LoggedOut,
    TransferProgress,
    HdVariantWanted,
    GroupChanged,
    AccountNotice,
    CaughtUp,
    PeerDeviceAdded,
    PeerVerificationBroken,
    OwnDevicesChanged,
    ServerUpdateDemand
  };
  Kind kind = Kind::ChatChanged;
  bool connected = false;                 // ConnectionChanged
  std::optional<ChatMessage> message;     // MessageAdded, MessageUpdated
  QString messageId;                      // status, removed, transfer, HD
  QString chatId;                         // "" when unknown
  MessageStatus status = MessageStatus::Sending;
  bool typing = false;                    // TypingChanged
  int progress = 0;                       // TypingChanged, 0-100
  QString peer;                           // PeerDeviceAdded, PeerVerificationBroken
  bool upload = false;                    // TransferProgress
  TransferState transfer = TransferState::None;
  double fraction = 0;
  QString sourceId;                       // HdVariantWanted
  bool required = false;                  // ServerUpdateDemand

  // The chat the event concerns: the message's chat for added and updated.
  QString chatOf() const { return message ? message->chatId : chatId; }
};

// A refusal or failure of a repository operation. Callers show `message`.
struct MessagingError {
  enum class Kind {
    BadState,
    BadArgument,
    VerificationBroken,     // the peer's verification broke; `subject` is the peer
    AttachmentNeedsUpload,  // `subject` is the attachment to upload again
    Closed,                 // the repository was disposed
    NoAccount,              // the keychain holds no account for this profile (no device token)
    Failed                  // any other failure of the messenger
  };
  Kind kind = Kind::Failed;
  QString message;
  QString subject;

  static MessagingError badState(QString m) { return {Kind::BadState, std::move(m), {}}; }
  static MessagingError badArgument(QString m) { return {Kind::BadArgument, std::move(m), {}}; }
  static MessagingError noAccount(QString m) { return {Kind::NoAccount, std::move(m), {}}; }
  static MessagingError verificationBroken(const QString& peer) {
    return {Kind::VerificationBroken, "VerificationBrokenException(" + peer + ")", peer};
  }
  static MessagingError needsUpload(const QString& id) {
    return {Kind::AttachmentNeedsUpload, "AttachmentNeedsUpload(" + id + ")", id};
  }
};

template <class T>
using MessagingResult = std::expected<T, MessagingError>;
// Nothing to answer but success or a failure.
using Done = std::expected<void, MessagingError>;

// The completion of an asynchronous operation. Implementations never call it
// before the operation returns, and call it exactly once unless the receiver
// they were given is gone.
template <class T>
using Reply = std::function<void(MessagingResult<T>)>;
using DoneReply = std::function<void(Done)>;

}  // namespace orlind::app

Q_DECLARE_METATYPE(orlind::app::MessagingEvent)
