#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "data/messaging/chat_state.h"

namespace orlind::app {

class AppRouter;

// What the chat list offers on one chat: pin, mute, archive and delete. Each
// change goes through the repository and is followed by a refresh of the
// list; a failure shows the server error. Chats archived by a swipe stay
// hidden until their change has finished.
class ChatActions : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QStringList hidden READ hidden NOTIFY hiddenChanged)

 public:
  explicit ChatActions(QObject* parent = nullptr);
  // What the actions change: the chats, their drafts, and the page open on a deleted one.
  struct Ports {
    ChatListNotifier& chats;
    SessionPort<ChatListPort>& chatList;
    DraftsNotifier& drafts;
    AppRouter& router;
  };
  explicit ChatActions(Ports ports, QObject* parent = nullptr);
  ~ChatActions() override;

  void classBegin() override {}
  void componentComplete() override;

  QStringList hidden() const { return QStringList(_hidden.begin(), _hidden.end()); }

  // Maps of id ("pin", "mute", "archive", "delete"), icon and label (a
  // catalogue key), in menu order; empty for a chat the list does not hold.
  Q_INVOKABLE QVariantList entries(const QString& chatId) const;
  // Runs a menu entry; "delete" only asks (askDelete).
  Q_INVOKABLE void run(const QString& chatId, const QString& action);
  Q_INVOKABLE void togglePin(const QString& chatId);
  Q_INVOKABLE void toggleMute(const QString& chatId);
  // The swipe row's archive: the chat leaves the list at once.
  Q_INVOKABLE void swipeArchive(const QString& chatId);
  // After the person confirmed.
  Q_INVOKABLE void deleteChat(const QString& chatId);
  Q_INVOKABLE void undoArchive(const QString& chatId, bool archived);
  // Stores a timer chosen on the sheet when it differs from the current one.
  Q_INVOKABLE void changeTimer(const QString& chatId, int current, int chosen);
  // The chat's screenshot blocking; a chat with a timer blocks them anyway.
  Q_INVOKABLE void setBlockScreenshots(const QString& chatId, bool block);

 signals:
  void hiddenChanged();
  // A snack bar: its catalogue key; an undo when `undoChat` is not empty.
  void snack(const QString& key, const QString& undoChat, bool undoArchived);
  void askDelete(const QString& chatId, const QString& name);

 private:
  const ChatSummary* find(const QString& chatId) const;
  void setFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                std::optional<bool> pinned);
  void unhide(const QString& chatId);

  std::optional<Ports> _s;
  QSet<QString> _hidden;
};

}  // namespace orlind::app
