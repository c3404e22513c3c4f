#pragma once

// The state behind the sheet that schedules a meeting in a chat or changes the
// card of a meeting message: topic, day, time, duration and agenda, checked and
// sent as a fresh card with its plain-text fallback.

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QTime>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "data/messaging/meeting_card.h"
#include "features/meetings/meeting_text.h"

namespace orlind::app {

class L10n;
class MeetingsPort;
template <class Port>
class SessionPort;

// The start a new meeting is offered: the first full hour later than 30 minutes
// from `now`, on the device's clock.
QDateTime meetingDefaultStart(const QDateTime& now);
// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count);
// The card of a message row as QML holds it (meetingRow); none without a start.
std::optional<MeetingCard> meetingCardOfRow(const QVariantMap& row);

class MeetingScheduleForm : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY changed)
  Q_PROPERTY(QString agenda READ agenda WRITE setAgenda NOTIFY changed)
  Q_PROPERTY(QDate day READ day WRITE setDay NOTIFY changed)
  Q_PROPERTY(int hour READ hour NOTIFY changed)
  Q_PROPERTY(int minute READ minute NOTIFY changed)
  Q_PROPERTY(int durationMin READ durationMin WRITE setDurationMin NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool editing READ editing NOTIFY changed)
  Q_PROPERTY(QString dayText READ dayText NOTIFY changed)
  Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
  Q_PROPERTY(QString zoneText READ zoneText NOTIFY changed)
  // The date picker's range and the date it opens on, each at local noon.
  Q_PROPERTY(QDateTime firstPick READ firstPick NOTIFY changed)
  Q_PROPERTY(QDateTime lastPick READ lastPick NOTIFY changed)
  Q_PROPERTY(QDateTime openPick READ openPick NOTIFY changed)
  Q_PROPERTY(QList<int> durations READ durations CONSTANT)

 public:
  using Clock = std::function<QDateTime()>;
  explicit MeetingScheduleForm(QObject* parent = nullptr);
  // Tests: the meetings of a repository, a clock and a catalogue of their own.
  MeetingScheduleForm(SessionPort<MeetingsPort>& meetings, Clock clock, const L10n& l10n,
                      QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  // A new meeting in `chatId`.
  Q_INVOKABLE void beginNew(const QString& chatId);
  // A change of the card of message `messageId`, given as its row.
  Q_INVOKABLE void beginEdit(const QString& messageId, const QVariantMap& meetingRow);
  Q_INVOKABLE void setTime(int hour, int minute);
  // The date picker's pick: its local date becomes the day.
  Q_INVOKABLE void pickDay(const QDateTime& picked) { setDay(picked.toLocalTime().date()); }
  // Checks and sends; `done` follows a sent or changed card.
  Q_INVOKABLE void save();

  QString topic() const { return _topic; }
  void setTopic(const QString& t);
  QString agenda() const { return _agenda; }
  void setAgenda(const QString& a);
  QDate day() const { return _day; }
  void setDay(const QDate& d);
  int hour() const { return _time.hour(); }
  int minute() const { return _time.minute(); }
  int durationMin() const { return _durationMin; }
  void setDurationMin(int m);
  QString errorText() const { return _errorText; }
  bool busy() const { return _busy; }
  bool editing() const { return _edited.has_value(); }
  QString dayText() const;
  QString timeText() const;
  QString zoneText() const;
  QDate firstDay() const;
  QDate lastDay() const;
  QDate pickerDay() const;
  QDateTime firstPick() const { return QDateTime(firstDay(), QTime(12, 0)); }
  QDateTime lastPick() const { return QDateTime(lastDay(), QTime(12, 0)); }
  QDateTime openPick() const { return QDateTime(pickerDay(), QTime(12, 0)); }
  QList<int> durations() const { return {15, 30, 45, 60, 90, 120}; }
  // The start made of the day and the time, on the device's clock.
  QDateTime start() const;

 signals:
  void changed();
  void done();

 private:
  const L10n& l10n() const;
  QDateTime now() const;
  void setError(const QString& text);

  SessionPort<MeetingsPort>* _meetings = nullptr;
  Clock _clock;
  const L10n* _l10n = nullptr;
  QString _chatId;
  QString _messageId;
  std::optional<MeetingCard> _edited;
  QString _topic;
  QString _agenda;
  QDate _day;
  QTime _time;
  int _durationMin = 60;
  QString _errorText;
  bool _busy = false;
};

}  // namespace orlind::app
