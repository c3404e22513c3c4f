#pragma once

// Local message notifications. The callers keep their whole notification
// logic; on this build the notifier they get does nothing.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "shell/state/provider.h"

namespace orlind::app {

// How a message's notification is drawn, grouped under its chat.
struct ConversationStyle {
  bool isGroup = false;
  std::optional<QString> senderName;  // only when text may be shown
  bool showPreview = false;           // message text and the chat picture may show
  bool canReply = false;
  std::optional<QByteArray> picture;  // PNG of the chat's picture
  QString youLabel;
  QString replyLabel;
  QString markReadLabel;
  bool operator==(const ConversationStyle&) const = default;
};

struct LocalNotification {
  QDateTime time;
  QString text;
  QString channel;
  QString tag;  // the chat
  QString title;
  QString messageId;
  QString publicText;  // what a locked device shows
  std::optional<ConversationStyle> conversation;
  bool operator==(const LocalNotification&) const = default;
};

class MessageNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Each operation calls `done` later, on the UI thread, once it is over.
  virtual void show(const LocalNotification& n, std::function<void()> done = {}) = 0;
  virtual void remove(const LocalNotification& n, std::function<void()> done = {}) = 0;
  virtual void forgetChat(const QString& chatId, std::function<void()> done = {}) = 0;
  // Replaces the text of a message already shown.
  virtual void update(const QString& chatId, const QString& messageId, const QString& text,
                      std::function<void()> done = {}) = 0;
  // Removes every notification of one chat.
  virtual void cancel(const QString& chatId, std::function<void()> done = {}) = 0;
  // Removes every notification (at sign-out).
  virtual void clearAll(std::function<void()> done = {}) = 0;
  // Asks the person to allow notifications; `done` gets whether they may be shown.
  virtual void requestPermission(std::function<void(bool)> done) = 0;
  // The peer whose notification launched the app, if one did.
  virtual std::optional<QString> launchPeer() const = 0;

 signals:
  // A notification of `peer` was tapped; any number of receivers may listen.
  void tapped(const QString& peer);
};

extern const Provider<MessageNotifier> messageNotifierProvider;

}  // namespace orlind::app
