#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

// The loaded messages of one chat, as the message list draws them. The chat
// page keeps the messages (by id); this model holds the ordered ids, oldest
// first, and presents them newest first (row 0 is the newest), so a list laid
// out from the bottom grows upwards as older pages arrive. Only loaded pages
// are here: the history stays in the repository.
class MessageListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat page")
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  // A part a row lacks (its file, media, reactions, card...) is no value, undefined in QML.
  enum Role {
    IdRole = Qt::UserRole + 1,
    OutgoingRole,
    TextRole,
    TimeTextRole,
    StatusRole,
    EditedRole,
    DeletedRole,
    SystemRole,
    NoticeKindRole,
    NoticeActorRole,
    NoticeDeviceRole,
    NoticeSecondsRole,
    ReplyIdRole,
    ReplyTextRole,
    ReplyOwnRole,
    ReplyKindRole,
    QuoteExpiredRole,
    DayHeaderRole,      // "today", "yesterday", a date text, or "" (none)
    UnreadDividerRole,  // the divider stands above this message
    FirstOfRunRole,
    LastOfRunRole,
    HighlightedRole,
    SenderNameRole,
    FailedRole,
    ExpiresRole,
    ReactionsRole,
    NoticeDeviceIdRole,  // the device of a device-added notice, 0 for none
    NoticeOwnRole,       // the notice is about the reader (no actor)
    FileRole,            // a file attachment: {name, mime, size, sizeKey, sizeValue, local}; none otherwise
    MediaRole,           // a photo's or video's box, chip and transfer button (see mediaOf); none otherwise
    ViewOnceRole,        // a view-once message's face (see viewOnceFace); none otherwise
    TransferRole,        // any attachment's transfer button: {state, progress, determinate}; none without one
    ExpiresAtRole,       // when a disappearing message goes; invalid while its countdown has not started
    VoiceRole,           // a voice note: {durationMs, waveform, local}; none otherwise
    VideoNoteRole,       // a video note: {durationMs, local, path, side}; none otherwise
    VoiceHalfRole,       // the voice half of a voice note shown through its text twin: draws nothing
    CallRole,            // a call line: {titleKey, detail, icon, missed}; none otherwise
    GroupEventRole,      // a group event line (see groupEventMap); none otherwise
    // The sender's name stands on this item: the first of a run, or a name that
    // differs from the one before (two signed posts of one channel in a row).
    SenderShownRole,
    RichRole,  // a poll, checklist or contact card as its bubble shows it (rich_faces.h); none otherwise
    LocationRole,  // the message's location (location_flow.h locationRow); none otherwise
    BotButtonsRole,  // a bot message's buttons (bot_views.h botButtonRows); none otherwise
    MeetingRole,   // the message's meeting card (meeting_card.h meetingRow); none otherwise
    QuickReactRole,  // the hover button and a double tap react (offersQuickReact, and reacting is open)
    PartsRole,       // what the bubble is made of, as bits (message_parts.h)
    SwipeReplyRole,  // dragging it starts a reply (swipesToReply), where sending is open
  };

  using Lookup = std::function<const ChatMessage*(const QString& id)>;
  explicit MessageListModel(Lookup lookup, QObject* parent = nullptr);
  // What an item shows of its loaded message: the message itself, nothing
  // (its twin's item shows it), or a message merged from two (`merged`).
  enum class Shown { Itself, Hidden, Merged };
  using Display = std::function<Shown(const ChatMessage& loaded, ChatMessage& merged)>;
  void setDisplay(Display display) { _display = std::move(display); }
  // After the display changed: every item's author and run edges anew.
  void redisplay();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(_items.size()); }

  // The list operations the page uses; positions are in oldest-first order.
  void replaceAll(const std::vector<ChatMessage>& oldestFirst);
  void insertFront(const std::vector<ChatMessage>& oldestFirst);
  // Places by sent time, after items of the same time.
  void insertByTime(const ChatMessage& m);
  void update(const QString& id);
  // An update that may show or hide the item: its neighbours' runs change too.
  void refresh(const QString& id);
  void remove(const QString& id);
  bool contains(const QString& id) const { return _position(id) >= 0; }
  // The ids, oldest first.
  std::vector<QString> ids() const;
  QString oldestId() const { return _items.empty() ? QString() : _items.front().id; }
  // The row (newest first) of an id, or -1.
  Q_INVOKABLE int rowOf(const QString& id) const;

  void setHighlight(const QString& id);
  void setUnreadAnchor(const QString& id);
  void setNow(std::function<QDateTime()> now) { _now = std::move(now); }
  void setLocale(const QLocale& l) { _locale = l; }
  // The signed-in person's user id, whose votes and own cards the rich role tells.
  void setViewer(std::function<QString()> viewer) { _viewer = std::move(viewer); }
  // Whether the chat takes sends now, and whether a message may be reacted to: the rows
  // offer neither votes, ticks, replies nor reactions where they would not go out.
  void setGates(std::function<bool()> sendable, std::function<bool(const ChatMessage&)> reactable) {
    _sendable = std::move(sendable);
    _reactable = std::move(reactable);
  }

 signals:
  void countChanged();

 private:
  struct Item {
    QString id;
    QDateTime sentAt;
    QString author;
  };
  int _position(const QString& id) const;  // oldest-first index
  int rowFor(int position) const { return count() - 1 - position; }
  void touchAround(int position);
  // Runs go by the author as shown: a channel's posts are all the channel's.
  QString authorOf(const ChatMessage& m) const;
  QString shownSenderName(int position) const;
  QString dayHeader(int position) const;
  // A role that the message alone decides (not its place in the list).
  QVariant messageField(const ChatMessage& message, int role) const;
  bool hidden(int position) const;
  // The nearest item before (step -1) or after (+1) that is drawn, or -1.
  int shownNeighbour(int position, int step) const;
  Lookup _lookup;
  Display _display;
  std::vector<Item> _items;  // oldest first
  QString _highlight;
  QString _unreadAnchor;
  std::function<QDateTime()> _now = [] { return QDateTime::currentDateTime(); };
  QLocale _locale;
  std::function<QString()> _viewer = [] { return QString(); };
  std::function<bool()> _sendable = [] { return true; };
  std::function<bool(const ChatMessage&)> _reactable = [](const ChatMessage&) { return true; };
};

// The author of a list item: "me" for own messages, else the sender, else the chat.
QString itemAuthor(const ChatMessage& m);
// Two neighbours of one author belong to one run when the later is less than
// 120 whole seconds after the earlier.
bool sameRun(const QString& authorA, const QDateTime& a, const QString& authorB, const QDateTime& b);

}  // namespace orlind::app
