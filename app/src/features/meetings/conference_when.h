#pragma once

// The time page of a new conference: now, or a topic, a day, a time and a length
// that make a meeting card. The page sends nothing; it answers the page that opened it.

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "data/messaging/meeting_card.h"

namespace orlind::app {

class L10n;

// The answer of the time page: start now, or the card of a scheduled conference.
struct ConferenceWhen {
  bool now = false;
  std::optional<MeetingCard> card;
  static ConferenceWhen startNow() { return {true, std::nullopt}; }
  static ConferenceWhen scheduled(MeetingCard card) { return {false, std::move(card)}; }
};

// The first full local hour that is not earlier than 15 minutes after `now`, to the second.
QDateTime conferenceFirstStart(const QDateTime& now);
// Day `index` of the wheel: counted on the calendar from `today`, not in 24-hour steps.
QDate conferenceDayAt(const QDate& today, int index);
// The wheel's row of `day`: whole calendar days from `today` (a daylight-saving change
// between them shifts nothing).
int conferenceDayIndex(const QDate& today, const QDate& day);
// "Today", "Tomorrow", else the date with the year only outside `today`'s year.
QString conferenceDayLabel(const L10n& l10n, const QDate& today, int index);

// The first start the time wheel offers: the first 5-minute step later than `now`, local.
QDateTime conferenceFirstSlot(const QDateTime& now);

// The check of a scheduled conference: the catalogue key of what is wrong, or the card.
// The topic is checked before the time.
struct ConferenceCheck {
  QString error;
  std::optional<MeetingCard> card;
};
ConferenceCheck checkConference(const QString& topic, const QDateTime& localStart, const QDateTime& now,
                                int durationMin, bool video);

class ConferenceWhenController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the new conference page")
  Q_PROPERTY(bool video READ video CONSTANT)
  Q_PROPERTY(QString people READ people CONSTANT)
  Q_PROPERTY(bool later READ later NOTIFY laterChanged)
  Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)
  Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
  Q_PROPERTY(QVariantList durations READ durations CONSTANT)
  // The catalogue key of the last check that failed; empty when none.
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(int dayIndex READ dayIndex NOTIFY dayIndexChanged)
  Q_PROPERTY(QStringList dayLabels READ dayLabels CONSTANT)
  Q_PROPERTY(int hour READ hour NOTIFY hourChanged)
  Q_PROPERTY(int minute READ minute NOTIFY minuteChanged)
  Q_PROPERTY(QString zoneLabel READ zoneLabel NOTIFY zoneLabelChanged)
  // The first rows the wheels offer: the days, hours and minutes before them are past.
  Q_PROPERTY(int firstDay READ firstDay NOTIFY firstDayChanged)
  Q_PROPERTY(int firstHour READ firstHour NOTIFY firstHourChanged)
  Q_PROPERTY(int firstMinute READ firstMinute NOTIFY firstMinuteChanged)

 public:
  static constexpr int kDays = 366;
  static constexpr int kTopicMax = 200;
  using Now = std::function<QDateTime()>;
  using Answer = std::function<void(ConferenceWhen)>;

  ConferenceWhenController(bool video, const QString& topic, const QString& people, Now now,
                           std::shared_ptr<const L10n> l10n, Answer answer, QObject* parent = nullptr);

  bool video() const { return _video; }
  QString people() const { return _people; }
  bool later() const { return _later; }
  QString topic() const { return _topic; }
  void setTopic(const QString& topic);
  int duration() const { return _duration; }
  void setDuration(int minutes);
  QVariantList durations() const;
  QString error() const { return _error; }
  int dayIndex() const { return _dayIndex; }
  QStringList dayLabels() const { return _dayLabels; }
  int hour() const { return _time.hour(); }
  int minute() const { return _time.minute(); }
  QString zoneLabel() const;
  int firstDay() const;
  // 24 on a day with no time left; the same for the minutes of an hour that is past.
  int firstHour() const;
  int firstMinute() const;
  // The chosen start, local.
  const QDateTime& start() const { return _start; }
  QDate today() const { return _today; }

  Q_INVOKABLE void choose(bool later);
  // A day or a time that would start in the past takes the first start still ahead.
  Q_INVOKABLE void setDay(int index);
  Q_INVOKABLE void setTime(int hour, int minute);
  // Answers now, or checks the schedule and answers with its card.
  Q_INVOKABLE void go();

 signals:
  void laterChanged();
  void topicChanged();
  void durationChanged();
  void errorChanged();
  void dayIndexChanged();
  void hourChanged();
  void minuteChanged();
  void zoneLabelChanged();
  void firstDayChanged();
  void firstHourChanged();
  void firstMinuteChanged();

 private:
  void setError(const QString& key);
  // Sets the start to `time` on the wheel's day, or to the first slot when that is past.
  void place(const QTime& time);

  bool _video;
  QString _people;
  Now _now;
  Answer _answer;
  bool _later = false;
  QString _topic;
  int _duration = 60;
  QString _error;
  QDate _today;
  // The wheel's time: kept apart from the start, which a daylight-saving gap may move.
  QTime _time;
  QDateTime _start;
  int _dayIndex = 0;
  QStringList _dayLabels;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
