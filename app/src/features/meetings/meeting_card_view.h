#pragma once

// What a meeting card's bubble shows and does: its phase at the meeting clock's
// time (redrawn at the next phase change), its texts, and its actions: the
// answers as the reactions "✅" and "❌", joining the chat's call, the calendar
// file, and for the organizer a cancellation.

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

#include "data/messaging/meeting_card.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class IsBlockedWatch;
class L10n;

// The names of one answer line: the own id first as "you", then each member's
// trimmed name, else their phone formatted for the text direction, else the
// chat's title, else "…"; joined with ", ".
QString meetingReplyNames(const L10n& l10n, const QStringList& userIds, const std::vector<GroupMember>& members,
                          const QString& ownId, const QString& chatTitle, bool rightToLeft);

// When the bubble next has to redraw: 10 minutes before the start, else the end,
// plus 50 ms and at most a day; none once ended or cancelled.
std::optional<qint64> meetingRefreshMs(const MeetingCard& card, const QDateTime& now);

// The conference badge's text at `now`: "Ended" once over; else the local start's
// time on today's date, its month and day from 6 days after today's midnight on,
// and its weekday and time in between.
QString conferenceBadgeText(const L10n& l10n, const MeetingCard& card, const QDateTime& now);

// A chat-list row's badge of the chat's conference: its text at the meeting
// clock's time, and whether the conference is over.
class ConferenceBadgeFace : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap card READ card WRITE setCard NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool ended READ ended NOTIFY changed)
 public:
  explicit ConferenceBadgeFace(QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;
  QVariantMap card() const { return _row; }
  void setCard(const QVariantMap& row);
  QString text() const;
  bool ended() const;

 signals:
  void changed();

 private:
  QDateTime now() const;
  QVariantMap _row;
  std::optional<MeetingCard> _card;
  std::function<QDateTime()> _clock;
};

class MeetingCardFace : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY changed)
  Q_PROPERTY(QVariantMap meeting READ meeting WRITE setMeeting NOTIFY changed)
  Q_PROPERTY(bool outgoing READ outgoing WRITE setOutgoing NOTIFY changed)
  Q_PROPERTY(QString chatTitle READ chatTitle WRITE setChatTitle NOTIFY changed)
  Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
  // "upcoming", "joinable", "ended" or "cancelled".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(QString whenText READ whenText NOTIFY changed)
  Q_PROPERTY(QString organizerText READ organizerText NOTIFY changed)
  Q_PROPERTY(QString comingText READ comingText NOTIFY changed)
  Q_PROPERTY(QString notComingText READ notComingText NOTIFY changed)
  Q_PROPERTY(bool noReplies READ noReplies NOTIFY changed)
  // 1 coming, 0 not coming, -1 no answer yet.
  Q_PROPERTY(int ownAnswer READ ownAnswer NOTIFY changed)
  // Whether the chat takes the answers: not while it is closed to sends (a
  // blocked peer, a group the person left), as nothing else goes out there.
  Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY changed)
  // The calendar's last word ("Saved: …" or the failure), empty when none.
  Q_PROPERTY(QString calendarNote READ calendarNote NOTIFY changed)

 public:
  using Clock = std::function<QDateTime()>;
  explicit MeetingCardFace(QObject* parent = nullptr);
  ~MeetingCardFace() override;

  void classBegin() override {}
  void componentComplete() override;

  QString messageId() const { return _messageId; }
  void setMessageId(const QString& id);
  QString chatId() const { return _chatId; }
  void setChatId(const QString& id);
  QVariantMap meeting() const { return _row; }
  void setMeeting(const QVariantMap& row);
  bool outgoing() const { return _outgoing; }
  void setOutgoing(bool o);
  QString chatTitle() const { return _chatTitle; }
  void setChatTitle(const QString& t);
  bool rightToLeft() const { return _rtl; }
  void setRightToLeft(bool r);

  QString phase() const;
  bool active() const;
  QString whenText() const;
  QString organizerText() const;
  QString comingText() const;
  QString notComingText() const;
  bool noReplies() const;
  int ownAnswer() const;
  QString calendarNote() const { return _calendarNote; }

  bool canAnswer() const;
  // Sets the own answer, or clears it when it is that answer already; nothing
  // where the chat cannot send.
  Q_INVOKABLE void answer(bool coming);
  Q_INVOKABLE void join();
  Q_INVOKABLE void addToCalendar();
  // After the organizer confirmed: the card again, cancelled, for everyone.
  Q_INVOKABLE void cancel();

  // Tests: the services without an engine.
  void setClock(Clock clock) { _clock = std::move(clock); }
  void setOwnId(const QString& id) { _ownId = id; }
  void setMembers(std::vector<GroupMember> members) { _members = std::move(members); }

 signals:
  void changed();

 private:
  QDateTime now() const;
  const L10n& l10n() const;
  void rearm();
  QStringList names(const QStringList& ids) const;

  QString _messageId;
  QString _chatId;
  QVariantMap _row;
  std::optional<MeetingCard> _card;
  bool _outgoing = false;
  QString _chatTitle;
  bool _rtl = false;
  Clock _clock;
  QString _ownId;
  std::vector<GroupMember> _members;
  bool _groupLeft = false;
  std::unique_ptr<IsBlockedWatch> _peerBlocked;
  QString _calendarNote;
  QTimer _refresh;
};

}  // namespace orlind::app
