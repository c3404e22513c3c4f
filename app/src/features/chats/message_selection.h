#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>
#include <vector>

#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/chat_page_values.h"

namespace orlind::app {

// The messages selected in one open conversation and the actions of the
// selection's bars over them (copy, delete, reply, retry, forward, save).
class MessageSelection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  Q_PROPERTY(QStringList ids READ ids NOTIFY idsChanged)
  Q_PROPERTY(bool selecting READ selecting NOTIFY selectingChanged)
  Q_PROPERTY(orlind::app::SelectionActions actions READ actions NOTIFY actionsChanged)

 public:
  // `messages` deletes; none on a page made without the app.
  MessageSelection(ChatPageSite& page, SessionPort<MessagesPort>* messages, QObject* parent);

  QStringList ids() const { return _ids; }
  bool selecting() const { return !_ids.isEmpty(); }
  SelectionActions actions() const { return _actions; }
  // The loaded selected messages, oldest first.
  std::vector<ChatMessage> messages() const;

  Q_INVOKABLE void toggle(const QString& messageId);
  Q_INVOKABLE void clear();
  // A message that left the conversation leaves the selection too.
  void drop(const QString& messageId);
  // A selected message changed: what the bars offer is read again.
  void refresh();
  Q_INVOKABLE void copy();
  Q_INVOKABLE bool deleteForEveryoneOffered() const;
  Q_INVOKABLE void deleteAll(bool forEveryone);
  Q_INVOKABLE void reply();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void forward();
  // Copies the selected messages into Saved Messages.
  Q_INVOKABLE void save();
  // The one selected message, whose menu the selection's more button opens; empty otherwise.
  Q_INVOKABLE QString takeSingle();

 signals:
  void idsChanged();
  void selectingChanged();
  void actionsChanged();
  // For the page to show (its signals of the same names say what each is).
  void snack(const QString& key);
  void forwardAsked(const QStringList& messageIds);

 private:
  void setIds(QStringList ids);
  void setActions(const SelectionActions& actions);
  SelectionActions computeActions() const;

  ChatPageSite& _page;
  SessionPort<MessagesPort>* const _messagesPort;
  QStringList _ids;
  SelectionActions _actions;
};

}  // namespace orlind::app
