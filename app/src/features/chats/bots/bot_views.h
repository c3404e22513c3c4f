#pragma once

// What a bot chat shows besides messages: the buttons under a bot's message
// and their press, the progress strip while the bot works on an answer, and
// the note that the bot's computer seems away (with the rule of when it is
// due). The presence words and the badge are shared with the chat list.

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/chats/chat_page_site.h"
#include "shell/simulation_clock.h"

namespace orlind::app {

// The buttons of a message as its bubble shows them: {id, label, style
// ("normal", "primary", "danger"), chosen}; none for a deleted message.
QVariantList botButtonRows(const ChatMessage& m);

// The first lit segment of the ten of the progress strip: 0 without progress,
// else the progress clamped to 0..1, times 10, rounded down, at most 7.
int botProgressFirstSegment(std::optional<double> progress);
// The alpha of segment `index` with the moving head at `head` (first .. 13):
// 0.18 below the first; from it on 0.85 at rest, else 0.4 plus a glow that
// trails the head by up to three segments.
double botSegmentAlpha(int index, int first, double head, bool active);

// When the offline note is due, or none: only while the newest message that is
// not deleted is an own one with the status sent and the bot was not seen since
// it went out; then the later of its sent time plus 5 s (bot seen more than
// 300 s ago or never) or 45 s, and `since` (when the page first saw it
// waiting) plus 5 s.
std::optional<QDateTime> botOfflineNoteAt(const std::vector<ChatMessage>& oldestFirst,
                                          const std::optional<QDateTime>& lastSeen,
                                          const QDateTime& now, const QDateTime& since);

// The strip's rules for QML.
class BotLooks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  // A negative progress stands for none.
  Q_INVOKABLE int firstSegment(double progress) const;
  Q_INVOKABLE double segmentAlpha(int index, int first, double head, bool active) const;
};

// The chat page's bot views: whether the offline note shows, the presses of
// bot buttons, and the header's presence line.
class BotViews : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  // The offline note shows (the header then words the bot as offline).
  Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
  // Message id -> the id of the button whose press this page started; the
  // message's buttons stay locked while it is set, and it goes only when the
  // press fails.
  Q_PROPERTY(QVariantMap pending READ pending NOTIFY pendingChanged)
  // The header's presence line in a bot chat ("online", "offline", "last seen
  // …"), and whether it reads as online; empty in other chats.
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool online READ online NOTIFY statusChanged)

 public:
  static constexpr auto kOpenChatPrefix = "orlind-open:";

  // `messages` presses the buttons; none on a page made without the app.
  BotViews(ChatPageSite& page, SessionPort<MessagesPort>* messages,
           std::shared_ptr<SimulationClock> clock, QObject* parent);
  ~BotViews() override;

  bool offline() const { return _offline; }
  QVariantMap pending() const { return _pending; }
  QString status() const { return _status; }
  bool online() const { return _online; }

  // A pressed button of a bot's message: an "orlind-open:" button opens its
  // chat, any other is pressed through the repository; a refusal unlocks the
  // message's buttons without a word.
  Q_INVOKABLE void press(const QString& messageId, const QString& buttonId);
  // Works out again whether the offline note is due, and sets its timer.
  void check();

 signals:
  void offlineChanged();
  void pendingChanged();
  void statusChanged();

 private:
  void cancelTimer();
  void setOffline(bool on);
  void refreshStatus();

  ChatPageSite& _page;
  SessionPort<MessagesPort>* const _messagesPort;
  const std::shared_ptr<SimulationClock> _clock;
  bool _offline = false;
  std::optional<SimulationClock::TimerId> _timer;
  std::shared_ptr<SimulationClock> _timerClock;
  QHash<QString, QDateTime> _waitSince;  // the newest own message, when first seen waiting
  QVariantMap _pending;
  QString _status;
  bool _online = false;
};

}  // namespace orlind::app
