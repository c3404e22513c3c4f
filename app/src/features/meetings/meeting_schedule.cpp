/*
 * Backs the form that creates or edits a meeting: it holds the fields, checks them and sends the
 * finished card through the meetings port. beginNew or beginEdit fills the fields, the setters
 * change them, and save validates and sends. Whether save edits or creates depends on `_edited`,
 * which only beginEdit sets. Changes are announced through one `changed` signal, and success
 * through `done`.
 */
#include "features/meetings/meeting_schedule.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <memory>

#include "l10n/l10n_scope.h"
#include "shell/state/scope_of.h"
#include "data/messaging/session_ports.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/meeting_text.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

// Both limits count characters as a reader sees them, not UTF-16 units, because firstCharacters
// does the cutting.
constexpr int kTopicMax = 200;
constexpr int kAgendaMax = 2000;
constexpr qint64 kPickAheadS = 730LL * 24 * 3600;

}  // namespace

QDateTime meetingDefaultStart(const QDateTime& now) {
  // Adding half an hour, cutting to the hour and adding an hour gives a full hour more than 30 and
  // at most 90 minutes ahead. 10:10 gives 11:00, and 10:40 gives 12:00.
  const QDateTime t = now.toLocalTime().addSecs(30 * 60);
  return QDateTime(t.date(), QTime(t.time().hour(), 0)).addSecs(3600);
}

QString firstCharacters(const QString& text, int count) {
  // Cuts only between whole graphemes, so an emoji or a letter with a combining accent is not
  // split. "abc" with a count of 2 stops at position 2 and gives "ab"; with 5 the boundaries run
  // out after 3 and the text is returned whole.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  while (seen < count && finder.toNextBoundary() >= 0) ++seen;
  return seen < count ? text : text.left(finder.position());
}

std::optional<MeetingCard> meetingCardOfRow(const QVariantMap& row) {
  const QDateTime start = row.value(QStringLiteral("startsAt")).toDateTime();
  // Only the start is required; other values missing from the row become 0, empty or false.
  if (!start.isValid()) return std::nullopt;
  return MeetingCard(start.toUTC(), row.value(QStringLiteral("durationMin")).toInt(),
                     row.value(QStringLiteral("tzOffsetMin")).toInt(), row.value(QStringLiteral("tzName")).toString(),
                     row.value(QStringLiteral("topic")).toString(), row.value(QStringLiteral("agenda")).toString(),
                     row.value(QStringLiteral("cancelled")).toBool(), row.value(QStringLiteral("conference")).toBool(),
                     row.value(QStringLiteral("video")).toBool());
}

MeetingScheduleForm::MeetingScheduleForm(QObject* parent) : QObject(parent) {}

// The port and the catalogue are kept as pointers, so both have to outlive the form.
MeetingScheduleForm::MeetingScheduleForm(SessionPort<MeetingsPort>& meetings, Clock clock,
                                         const L10n& l10n, QObject* parent)
    : QObject(parent), _meetings(&meetings), _clock(std::move(clock)), _l10n(&l10n) {}

void MeetingScheduleForm::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  // Without a scope the port stays as it was. If none was given, save does nothing and now() uses
  // the system clock.
  if (!scope) return;
  _meetings = &scope->read(meetingsPortProvider);
  MeetingClock* clock = &scope->read(meetingClockProvider);
  _clock = [clock] { return clock->now(); };
}

const L10n& MeetingScheduleForm::l10n() const {
  // A catalogue given to the constructor wins, then the one of the surrounding scope, then
  // English. The static keeps the English one alive for the returned reference.
  if (_l10n) return *_l10n;
  if (const L10nScope* scope = L10nScope::find(this)) return static_cast<const L10n&>(*scope->catalogue());
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

QDateTime MeetingScheduleForm::now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

void MeetingScheduleForm::beginNew(const QString& chatId) {
  _chatId = chatId;
  _messageId.clear();
  _edited.reset();
  _topic.clear();
  _agenda.clear();
  const QDateTime start = meetingDefaultStart(now());
  _day = start.date();
  _time = QTime(start.time().hour(), start.time().minute());
  _durationMin = 60;
  _errorText.clear();
  _busy = false;
  emit changed();
}

void MeetingScheduleForm::beginEdit(const QString& messageId, const QVariantMap& meetingRow) {
  const std::optional<MeetingCard> card = meetingCardOfRow(meetingRow);
  // A row without a valid start leaves the form untouched.
  if (!card) return;
  _chatId.clear();
  _messageId = messageId;
  _edited = card;
  _topic = card->topic();
  _agenda = card->agenda();
  const QDateTime local = card->startsAt().toLocalTime();
  _day = local.date();
  _time = QTime(local.time().hour(), local.time().minute());
  _durationMin = int(card->durationS() / 60);
  _errorText.clear();
  _busy = false;
  emit changed();
}

void MeetingScheduleForm::setTopic(const QString& t) {
  if (t == _topic) return;
  _topic = t;
  emit changed();
}

void MeetingScheduleForm::setAgenda(const QString& a) {
  if (a == _agenda) return;
  _agenda = a;
  emit changed();
}

void MeetingScheduleForm::setDay(const QDate& d) {
  // Ignoring an unchanged value avoids needless signals and stops two-way bindings from looping.
  if (!d.isValid() || d == _day) return;
  _day = d;
  emit changed();
}

void MeetingScheduleForm::setTime(int hour, int minute) {
  const QTime t(hour, minute);
  if (!t.isValid() || t == _time) return;
  _time = t;
  emit changed();
}

void MeetingScheduleForm::setDurationMin(int m) {
  if (m <= 0 || m == _durationMin) return;
  _durationMin = m;
  emit changed();
}

QDateTime MeetingScheduleForm::start() const { return QDateTime(_day, _time); }

QString MeetingScheduleForm::dayText() const {
  // Noon is used because midnight does not exist on some days when the clocks change.
  return meetingSkeletonText(QDateTime(_day, QTime(12, 0)), l10n().localeName(), "yMMMEd");
}

QString MeetingScheduleForm::timeText() const { return meetingSkeletonText(start(), l10n().localeName(), "Hm"); }

QString MeetingScheduleForm::zoneText() const {
  // The card is a throwaway that carries the zone to the label; its topic is mere filler.
  return l10n().meetingYourZone(meetingZoneLabel(MeetingCard::fromLocal(start(), QStringLiteral("x"))));
}

QDate MeetingScheduleForm::firstDay() const { return now().toLocalTime().date(); }

QDate MeetingScheduleForm::lastDay() const { return now().toLocalTime().addSecs(kPickAheadS).date(); }

// Editing a past meeting would put the picker before its first day, so today is offered instead.
// `_day` itself does not change.
QDate MeetingScheduleForm::pickerDay() const { return _day < firstDay() ? firstDay() : _day; }

void MeetingScheduleForm::setError(const QString& text) {
  _errorText = text;
  emit changed();
}

void MeetingScheduleForm::save() {
  // `_busy` keeps a second press from sending the meeting twice.
  if (_busy || !_meetings) return;
  const QString topic = _topic.trimmed();
  if (topic.isEmpty()) return setError(l10n().meetingTopicRequired());
  const QDateTime at = start();
  // An edit may keep a start that has passed: a meeting begun at 10:00 can get a new topic at
  // 10:05. A changed start has to be later than now.
  const bool keepsStart = _edited && _edited->startsAt() == at;
  if (!keepsStart && !(at > now())) return setError(l10n().meetingInPast());

  const MeetingCard card = MeetingCard::fromLocal(
      at, firstCharacters(topic, kTopicMax), firstCharacters(_agenda.trimmed(), kAgendaMax),
      _edited ? _edited->conference() : false, _durationMin, _edited ? _edited->video() : false);
  // Set before the request, so an answer that arrives at once can clear it again.
  _busy = true;
  _errorText.clear();
  emit changed();
  const QString fallback = meetingFallbackText(l10n(), card);
  // The answer may come after the form is closed, so the callback checks that it still exists.
  QPointer<MeetingScheduleForm> self(this);
  auto finished = [self](bool ok) {
    if (!self) return;
    if (ok) {
      // `_busy` stays set after success; the next beginNew or beginEdit clears it.
      emit self->done();
      return;
    }
    // Cleared before setError, whose `changed` signal then announces both changes.
    self->_busy = false;
    self->setError(self->l10n().errServer());
  };
  if (_edited) {
    (*_meetings)->editMeeting(_messageId, card, fallback,
                              [finished](Done r) { finished(r.has_value()); });
  } else {
    (*_meetings)->sendMeeting(_chatId, card, fallback,
                             [finished](MessagingResult<ChatMessage> r) { finished(r.has_value()); });
  }
}

}  // namespace orlind::app
