#pragma once

// The account's block list, abuse reports and the deletion of the account.
// `isBlocked` answers at once (screens decide with it while they draw); every
// other operation replies later, once, on the UI thread, and only while the
// repository lives. `changes` names users whose block state may have changed;
// nothing comes on it after dispose.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "bridge/runtime/pending.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"
#include "data/messaging/message_models.h"
#include "orlind_bridge_gen/records/blocked_contact.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/messenger_error_kind.h"
#include "orlind_bridge_gen/records/messenger_event.h"
#include "orlind_bridge_gen/records/report_preview_item.h"
#include "orlind_bridge_gen/records/report_request.h"

namespace orlind::app {

struct BlockedContact {
  QString userId{};
  QDateTime blockedAt{};
  std::optional<QString> name{};
  std::optional<QString> phone{};
  bool operator==(const BlockedContact&) const = default;
};

enum class ReportKind { message, chat, contact, group };
enum class ReportReason {
  spam,
  harassment,
  hate,
  violence,
  sexual,
  childSafety,
  scam,
  impersonation,
  illegal,
  other
};

struct ReportRequest {
  QString chatId{};
  std::optional<QString> targetUser{};
  ReportKind kind = ReportKind::message;
  ReportReason reason = ReportReason::spam;
  QString comment{};
  QStringList messageIds{};
  bool block = false;
  // The user reported: the one named, else the chat's peer; a group chat names nobody.
  std::optional<QString> target() const;
  bool operator==(const ReportRequest&) const = default;
};

struct ReportPreviewItem {
  QString messageId{};
  std::optional<QString> senderName{};
  bool outgoing = false;
  QDateTime sentAt{};
  QString text{};
  std::optional<AttachmentKind> attachmentKind{};
  bool operator==(const ReportPreviewItem&) const = default;
};

enum class SafetyErrorKind { network, refused, failed };

struct SafetyError {
  SafetyErrorKind kind = SafetyErrorKind::failed;
  QString message{};
  // "SafetyError(SafetyErrorKind.refused, the message)"
  QString toString() const;
  bool operator==(const SafetyError&) const = default;
};

template <class T>
using SafetyResult = std::expected<T, SafetyError>;
template <class T>
using SafetyReply = std::function<void(SafetyResult<T>)>;
struct SafetyDone {};

class SafetyRepository : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SafetyRepository() override = default;

  // The block list as this device stores it.
  virtual void blocked(SafetyReply<QList<BlockedContact>> done) = 0;
  virtual bool isBlocked(const QString& userId) const = 0;
  // Gives the new block list.
  virtual void setBlocked(const QString& userId, bool blocked,
                          SafetyReply<QList<BlockedContact>> done) = 0;
  // The service's block list.
  virtual void refreshBlocked(SafetyReply<QList<BlockedContact>> done) = 0;
  virtual void reportPreview(const ReportRequest& request,
                             SafetyReply<QList<ReportPreviewItem>> done) = 0;
  // The report's identifier.
  virtual void sendReport(const ReportRequest& request, SafetyReply<QString> done) = 0;
  virtual void deleteAccount(SafetyReply<SafetyDone> done) = 0;
  virtual void dispose() = 0;
  bool disposed() const { return _disposed; }
  // Has everything that shows `userId`'s block state read it again (after a
  // change whose event may come later or never).
  void recompute(const QString& userId) { announce(userId); }

 signals:
  void changes(const QString& userId);

 protected:
  // Announces `userId` unless the repository was disposed.
  void announce(const QString& userId);
  bool _disposed = false;
};

// The messenger's error kinds as the safety screens tell them apart.
SafetyErrorKind safetyErrorKindFor(bridge::MessengerErrorKind kind);
// A refused messenger call by the table; a failure of the bridge itself (or of
// the messenger's opening) as a network error with its text.
SafetyError safetyErrorFrom(const bridge::CallError<bridge::MessengerError>& e);
SafetyError safetyErrorFromOpening(const bridge::CallError<MessagingError>& e);

BlockedContact blockedContactFromCore(const bridge::BlockedContact& c);
ReportPreviewItem reportPreviewItemFromCore(const bridge::ReportPreviewItem& i);
// Kinds and reasons by name: the two enumerations are kept in the same order,
// but a reorder on either side must not turn a spam report into another reason.
bridge::ReportRequest reportRequestToCore(const ReportRequest& r);

// The demo's block list and reports, in memory. Previews come from the demo's messages
// unless the test prepared items for a chat; `demo` lives as long as this (the holder builds
// a new one with every messaging session).
class FakeSafetyRepository : public SafetyRepository {
  Q_OBJECT
 public:
  static constexpr int kPreviewScan = 200;
  static constexpr int kPreviewLatest = 20;

  explicit FakeSafetyRepository(MessagesPort* demo = nullptr,
                                std::function<QDateTime()> now = {}, QObject* parent = nullptr);

  void blocked(SafetyReply<QList<BlockedContact>> done) override;
  bool isBlocked(const QString& userId) const override;
  void setBlocked(const QString& userId, bool blocked,
                  SafetyReply<QList<BlockedContact>> done) override;
  void refreshBlocked(SafetyReply<QList<BlockedContact>> done) override;
  void reportPreview(const ReportRequest& request,
                     SafetyReply<QList<ReportPreviewItem>> done) override;
  void sendReport(const ReportRequest& request, SafetyReply<QString> done) override;
  void deleteAccount(SafetyReply<SafetyDone> done) override;
  void dispose() override;

  const QList<ReportRequest>& sentReports() const { return _sent; }
  int deletions() const { return _deletions; }
  QHash<QString, QList<ReportPreviewItem>> preparedPreviews;
  QHash<QString, QString> names;

 private:
  QList<BlockedContact> list() const;
  bool holds(const QString& userId) const;
  void block(const QString& userId, bool blocked);

  MessagesPort* _demo = nullptr;
  std::function<QDateTime()> _now;
  QList<QPair<QString, QDateTime>> _blocked;  // in the order of blocking
  QList<ReportRequest> _sent;
  int _deletions = 0;
};

// Over the core's messenger: every call first awaits the opening. Until the
// messenger is open `isBlocked` says false.
class CoreSafetyRepository : public SafetyRepository {
  Q_OBJECT
 public:
  explicit CoreSafetyRepository(MessengerOpening ready, QObject* parent = nullptr);
  ~CoreSafetyRepository() override;

  void blocked(SafetyReply<QList<BlockedContact>> done) override;
  bool isBlocked(const QString& userId) const override;
  void setBlocked(const QString& userId, bool blocked,
                  SafetyReply<QList<BlockedContact>> done) override;
  void refreshBlocked(SafetyReply<QList<BlockedContact>> done) override;
  void reportPreview(const ReportRequest& request,
                     SafetyReply<QList<ReportPreviewItem>> done) override;
  void sendReport(const ReportRequest& request, SafetyReply<QString> done) override;
  void deleteAccount(SafetyReply<SafetyDone> done) override;
  void dispose() override;

 private:
  using Handle = std::shared_ptr<bridge::Messenger>;
  template <class T, class Call>
  void ask(SafetyReply<T> done, Call call);

  MessengerOpening _ready;
  Handle _handle;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
};

// The user whose block state (or profile) a messenger event may have changed:
// the chat of a chat-changed event unless it is a group chat.
std::optional<QString> peerChangedBy(const bridge::MessengerEvent& e);

}  // namespace orlind::app
