/*
 * Holds the choice between starting a conference at once and scheduling one, and works out which
 * days, hours and minutes are still open. Days are indexes counted from the local date read at
 * construction, which stays fixed while the controller lives. setDay() and setTime() go through
 * place(), which moves a start in the past to the next slot, and go() checks a scheduled start
 * once more before it hands the answer over.
 */
#include "features/meetings/conference_when.h"

#include <algorithm>

#include "features/meetings/meeting_schedule.h"
#include "features/meetings/meeting_text.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

constexpr int kDurations[] = {15, 30, 45, 60, 90, 120};

// A calendar date through the locale's pattern for `skeleton`, read in UTC so the
// process's zone cannot move it to the day before.
QString dateText(const QDate& day, const QString& locale, const char* skeleton) {
  return meetingSkeletonText(QDateTime(day, QTime(12, 0), Qt::UTC), locale, skeleton);
}

}  // namespace

// Fifteen minutes from now, rounded up to the full hour: 10:40 gives 10:55 and so 11:00, 10:50
// gives 11:05 and so 12:00. Late in the evening the result falls on the next day.
QDateTime conferenceFirstStart(const QDateTime& now) {
  const QDateTime t = now.toLocalTime().addSecs(15 * 60);
  QDateTime start(t.date(), QTime(t.time().hour(), 0), Qt::LocalTime);
  if (t.time().minute() != 0 || t.time().second() != 0) start = start.addSecs(3600);
  return start;
}

QDateTime conferenceFirstSlot(const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  const QTime t = local.time();
  const QDateTime hour(local.date(), QTime(t.hour(), 0), Qt::LocalTime);
  // The next five-minute mark after `now`: 10:00 gives 10:05, and 10:57 gives 60 minutes past the
  // hour, so 11:00. Adding seconds carries 23:58 over to 00:00 of the next day.
  return hour.addSecs((t.minute() / 5 + 1) * 5 * 60);
}

QDate conferenceDayAt(const QDate& today, int index) { return today.addDays(index); }

int conferenceDayIndex(const QDate& today, const QDate& day) { return int(today.daysTo(day)); }

QString conferenceDayLabel(const L10n& l10n, const QDate& today, int index) {
  if (index == 0) return l10n.today();
  if (index == 1) return l10n.conferenceTomorrow();
  const QDate day = conferenceDayAt(today, index);
  return dateText(day, l10n.localeName(), day.year() == today.year() ? "MMMEd" : "yMMMEd");
}

ConferenceCheck checkConference(const QString& topic, const QDateTime& localStart, const QDateTime& now,
                                int durationMin, bool video) {
  const QString trimmed = topic.trimmed();
  if (trimmed.isEmpty()) return {QStringLiteral("meetingTopicRequired"), std::nullopt};
  // The topic error wins over this one, and a start exactly at `now` counts as past.
  if (localStart <= now) return {QStringLiteral("meetingInPast"), std::nullopt};
  return {{},
          MeetingCard::fromLocal(localStart, firstCharacters(trimmed, ConferenceWhenController::kTopicMax), {},
                                 true, durationMin, video)};
}

ConferenceWhenController::ConferenceWhenController(bool video, const QString& topic, const QString& people,
                                                   Now now, std::shared_ptr<const L10n> l10n, Answer answer,
                                                   QObject* parent)
    : QObject(parent), _video(video), _people(people), _now(std::move(now)), _answer(std::move(answer)),
      _topic(topic) {
  const QDateTime current = _now().toLocalTime();
  _today = current.date();
  _start = conferenceFirstStart(current);
  _time = _start.time();
  // Both dates as plain calendar days, so the index is whole days whatever the clock did.
  _dayIndex = conferenceDayIndex(_today, _start.date());
  if (l10n) {
    _dayLabels.reserve(kDays);
    for (int i = 0; i < kDays; ++i) _dayLabels << conferenceDayLabel(*l10n, _today, i);
  }
  _watch.look();
}

void ConferenceWhenController::setTopic(const QString& topic) {
  if (topic == _topic) return;
  _topic = topic;
  _watch.signalChanges();
}

void ConferenceWhenController::setDuration(int minutes) {
  if (minutes <= 0 || minutes == _duration) return;
  _duration = minutes;
  _watch.signalChanges();
}

QVariantList ConferenceWhenController::durations() const {
  QVariantList out;
  for (int d : kDurations) out << d;
  return out;
}

QString ConferenceWhenController::zoneLabel() const {
  return meetingZoneLabel(MeetingCard::fromLocal(_start, QStringLiteral("x")));
}

// choose() and place() pass an empty key and rely on the signal here to announce their own changes
// too.
void ConferenceWhenController::setError(const QString& key) {
  _error = key;
  _watch.signalChanges();
}

void ConferenceWhenController::choose(bool later) {
  _later = later;
  setError({});
}

int ConferenceWhenController::firstDay() const {
  return std::max(0, conferenceDayIndex(_today, conferenceFirstSlot(_now()).date()));
}

// A result of 24, one past the last hour, means the chosen day has no hour left. At 23:58 the
// first slot is 00:00 tomorrow, so today gives 24 and tomorrow 0.
int ConferenceWhenController::firstHour() const {
  const QDateTime slot = conferenceFirstSlot(_now());
  const int first = conferenceDayIndex(_today, slot.date());
  if (_dayIndex > first) return 0;
  return _dayIndex < first ? 24 : slot.time().hour();
}

// Depends on the chosen hour; 60 means it has no minute left. At 10:32 the first slot is 10:35, so
// for today hour 9 gives 60, hour 10 gives 35 and hour 11 gives 0.
int ConferenceWhenController::firstMinute() const {
  const int hourFirst = firstHour();
  if (_time.hour() > hourFirst) return 0;
  if (_time.hour() < hourFirst) return 60;
  return _dayIndex > firstDay() ? 0 : conferenceFirstSlot(_now()).time().minute();
}

void ConferenceWhenController::place(const QTime& time) {
  _time = time;
  _start = QDateTime(conferenceDayAt(_today, _dayIndex), time, Qt::LocalTime);
  // Picking 9:00 today at 10:32 lands on 10:35. The day follows the slot as well, so at 23:58 a
  // past start becomes 00:00 tomorrow.
  if (_start <= _now()) {
    const QDateTime slot = conferenceFirstSlot(_now());
    _dayIndex = std::max(_dayIndex, conferenceDayIndex(_today, slot.date()));
    _time = slot.time();
    _start = QDateTime(conferenceDayAt(_today, _dayIndex), _time, Qt::LocalTime);
  }
  setError({});
}

void ConferenceWhenController::setDay(int index) {
  if (index < 0 || index >= kDays) return;
  // Set first, because place() builds the start from _dayIndex; the time of day is carried over.
  _dayIndex = index;
  place(_time);
}

void ConferenceWhenController::setTime(int hour, int minute) {
  const QTime time(hour, minute);
  if (!time.isValid()) return;
  place(time);
}

void ConferenceWhenController::go() {
  if (!_later) {
    if (_answer) _answer(ConferenceWhen::startNow());
    return;
  }
  // Time has gone on since the start was picked, so it is compared with a fresh `now`. On an error
  // the answer is not called and the key is kept in _error.
  ConferenceCheck check = checkConference(_topic, _start, _now(), _duration, _video);
  if (!check.card) return setError(check.error);
  if (_answer) _answer(ConferenceWhen::scheduled(std::move(*check.card)));
}

}  // namespace orlind::app
