#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"

namespace orlind::app {

// The in-chat search of one open conversation: the query typed in the search
// bar, searched once typing pauses, and the hits stepped through newest first;
// each hit shown is jumped to in the message list.
class ChatSearch : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(int hitCount READ hitCount NOTIFY hitCountChanged)
  Q_PROPERTY(int hitIndex READ hitIndex NOTIFY hitIndexChanged)

 public:
  static constexpr int kDebounceMs = 250;

  // `messages` searches; none on a page made without the app.
  ChatSearch(ChatPageSite& page, SessionPort<MessagesPort>* messages, QObject* parent);

  bool searching() const { return _searching; }
  QString text() const { return _text; }
  // Each change searches again once typing pauses.
  void setText(const QString& text);
  int hitCount() const { return static_cast<int>(_hits.size()); }
  int hitIndex() const { return _hitIndex; }
  Q_INVOKABLE void open();
  // +1 the next older hit, -1 the next newer one.
  Q_INVOKABLE void step(int step);
  Q_INVOKABLE void close();

 signals:
  void searchingChanged();
  void textChanged();
  void hitCountChanged();
  void hitIndexChanged();

 private:
  void run();
  void setHits(std::vector<ChatMessage> hits);
  void setHitIndex(int index);

  ChatPageSite& _page;
  SessionPort<MessagesPort>* const _messagesPort;
  bool _searching = false;
  QString _text;
  QTimer _debounce;
  std::vector<ChatMessage> _hits;  // newest first
  int _hitIndex = -1;
};

}  // namespace orlind::app
