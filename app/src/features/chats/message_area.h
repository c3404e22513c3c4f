#pragma once

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/message_list_model.h"

namespace orlind::app {

// The message list of one open conversation: the loaded messages (the page's
// single source of message data) and the list model over them, paging 50 at
// a time, jumps, the scroll position and what it counts below, the unread
// divider, the peer's typing and the messages fading out.
class MessageArea : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  Q_PROPERTY(QObject* model READ model CONSTANT)
  Q_PROPERTY(bool loadingFirst READ loadingFirst NOTIFY loadingFirstChanged)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
  Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY hasOlderChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY loadingOlderChanged)
  Q_PROPERTY(bool peerTyping READ peerTyping NOTIFY peerTypingChanged)
  Q_PROPERTY(int typingProgress READ typingProgress NOTIFY typingProgressChanged)
  Q_PROPERTY(bool atBottom READ atBottom NOTIFY atBottomChanged)
  Q_PROPERTY(int newBelow READ newBelow NOTIFY newBelowChanged)
  Q_PROPERTY(QString highlightId READ highlightId NOTIFY highlightIdChanged)
  Q_PROPERTY(int unreadAtOpen READ unreadAtOpen NOTIFY unreadAtOpenChanged)
  // Removed disappearing and view-once messages that fade out before they leave the list.
  Q_PROPERTY(QStringList fading READ fading NOTIFY fadingChanged)
  // Whether any message fades: a row asks `fades` only then, and reads no list of names.
  Q_PROPERTY(bool anyFading READ anyFading NOTIFY fadingChanged)

 public:
  static constexpr int kPageSize = 50;
  static constexpr int kJumpTries = 20;

  // `messages` lists the chat's messages; none on a page made without the app.
  MessageArea(ChatPageSite& page, SessionPort<MessagesPort>* messages, QObject* parent);
  ~MessageArea() override;

  QObject* model() const { return _list.get(); }
  MessageListModel& list() const { return *_list; }
  const QHash<QString, ChatMessage>& messages() const { return _messages; }
  // The loaded messages, oldest first.
  std::vector<ChatMessage> ordered() const;
  bool loadingFirst() const { return _loadingFirst; }
  bool loadFailed() const { return _loadFailed; }
  bool hasOlder() const { return _hasOlder; }
  bool loadingOlder() const { return _loadingOlder; }
  bool peerTyping() const { return _peerTyping; }
  int typingProgress() const { return _typingProgress; }
  bool atBottom() const { return _atBottom; }
  int newBelow() const { return _newBelow; }
  QString highlightId() const { return _highlightId; }
  int unreadAtOpen() const { return _unreadAtOpen; }
  QString unreadAnchorId() const { return _unreadAnchorId; }
  QStringList fading() const { return _fading; }
  bool anyFading() const { return !_fading.isEmpty(); }
  Q_INVOKABLE bool fades(const QString& messageId) const { return _fading.contains(messageId); }

  Q_INVOKABLE void loadFirst();
  Q_INVOKABLE void loadOlder();
  Q_INVOKABLE void jumpTo(const QString& messageId);
  // The list's scroll offset from its newest end.
  Q_INVOKABLE void onScrolled(qreal offsetFromNewest);
  Q_INVOKABLE void scrolledToBottom();
  // The page started the dust of the message the page's vanishAsked named: it leaves the list at
  // once.
  Q_INVOKABLE void vanishStarted(const QString& messageId);
  // Whether the list's new row for this message is one that arrived or was sent while the chat
  // is open (not one of a loaded page), asked once when the row comes in; the mark is dropped.
  Q_INVOKABLE bool takeArrival(const QString& messageId);
  // Whether a row leaving the list is a message deleted while the chat is open (not one that
  // crumbled or faded already, nor a row a new page replaced); the mark is dropped.
  Q_INVOKABLE bool takeLeaving(const QString& messageId);

  // Adds or replaces a message; false when it is not shown here (meeting data).
  bool upsert(const ChatMessage& m);
  // Takes a message out of the list; `animated`: its row may go out with the list's motion.
  void remove(const QString& id, bool animated = true);
  // Removes a message with the dust, or after a short fade when the dust does not play.
  void vanish(const QString& id);
  // Drops what the list no longer has in the range of its newest page.
  void reconcile();
  // A message from the peer arrived: counted below while scrolled up; it ends their typing.
  void received();
  void setPeerTyping(bool typing, int progress);
  // The person sent something, or saw the chat and looked away: the unread divider goes.
  void dropUnreadAnchor();

 signals:
  void loadingFirstChanged();
  void loadFailedChanged();
  void hasOlderChanged();
  void loadingOlderChanged();
  void peerTypingChanged();
  void typingProgressChanged();
  void atBottomChanged();
  void newBelowChanged();
  void highlightIdChanged();
  void unreadAtOpenChanged();
  void fadingChanged();
  // The first page is shown (read marks, questions about waiting messages).
  void firstPageShown();
  // A message left the loaded ones.
  void removed(const QString& id);
  // For the page to show (its signals of the same names say what each is).
  void snack(const QString& key);
  void vanishAsked(const QString& messageId);
  void scrollRequested(int row, qreal alignment, int durationMs);
  void scrollToNewestRequested();

 private:
  void finishOlder();
  void jumpStep(const QString& id, int triesLeft);
  // Redraws the items paired with `m` (voice notes and their voice-as-text twins).
  void refreshVoiceText(const ChatMessage& m);
  void setLoading(bool first, bool failed);
  void setLoadingOlder(bool on);
  void setHasOlder(bool on);
  void setNewBelow(int count);
  void setAtBottom(bool on);
  void setHighlight(const QString& id);
  // Marks a row for its way in or out; a mark the list did not ask for soon after is void.
  static void mark(QHash<QString, qint64>& marks, const QString& id);
  static bool take(QHash<QString, qint64>& marks, const QString& id);

  ChatPageSite& _page;
  SessionPort<MessagesPort>* const _messagesPort;
  QHash<QString, qint64> _arriving, _leaving;  // message id -> when marked (monotonic ms)
  QHash<QString, ChatMessage> _messages;
  std::unique_ptr<MessageListModel> _list;
  QStringList _fading;
  QString _vanishing;  // the message vanishAsked names, while it is asked
  bool _dustStarted = false;
  bool _loadingFirst = true;
  bool _loadingOlder = false;
  bool _hasOlder = true;
  bool _loadFailed = false;
  quint64 _firstLoad = 0;
  std::vector<std::function<void()>> _afterOlder;
  QString _unreadAnchorId;
  int _unreadAtOpen = 0;
  int _newBelow = 0;
  bool _atBottom = true;
  QString _highlightId;
  QTimer _highlightTimer;
  bool _peerTyping = false;
  int _typingProgress = 0;
};

}  // namespace orlind::app
