/*
 * Builds the rows of the conference list from the upcoming meetings, the chat list, the meeting
 * clock and the auto-archive switch. componentComplete() looks these up in the provider scope;
 * until then, or without a scope, the list stays empty and the calls do nothing or give defaults.
 * A change of meetings, chats, language or keep hours leads to rebuild(), which makes all rows
 * anew and emits changed(). Archived messages are kept aside so that unarchive() can hand them
 * back.
 */
#include "features/meetings/conference_list.h"

#include "shell/phone_format.h"
#include "shell/state/scope_of.h"
#include "data/messaging/chat_state.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/meeting_text.h"
#include "features/meetings/upcoming_meetings.h"
#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

std::vector<RecordRole<ConferenceRow>> conferenceRoles() {
  return {{"messageId", &ConferenceRow::messageId}, {"chatId", &ConferenceRow::chatId},
          {"name", &ConferenceRow::name},           {"card", &ConferenceRow::card},
          {"ended", &ConferenceRow::ended},         {"until", &ConferenceRow::until}};
}

// The result points into `chats`, so it is good only while that vector lives and stays unchanged;
// null means the chat is not in it.
const ChatSummary* summaryOf(const std::vector<ChatSummary>& chats, const QString& chatId) {
  for (const ChatSummary& c : chats)
    if (c.id == chatId) return &c;
  return nullptr;
}

// The end moment itself counts as over: a meeting ending at 11:00 is over at 11:00 sharp.
bool over(const MeetingCard& card, const QDateTime& now) { return !card.cancelled() && !(now < card.endsAt()); }

}  // namespace

QString conferenceKeepLabel(const L10n& l10n, int hours) {
  switch (hours) {
    case 3:
      return l10n.conferenceKeep3h();
    case 24:
      return l10n.conferenceKeepDay();
    case 72:
      return l10n.conferenceKeep3d();
    case 168:
      return l10n.conferenceKeepWeek();
    default:
      return l10n.conferenceKeepNever();
  }
}

QString conferenceArchiveTime(const MeetingCard& card, int keepHours, const QDateTime& now,
                              const QString& locale) {
  // Both times are made local before their dates are compared. With an end on Monday at 10:00 and
  // 3 kept hours, a reader on Monday gets 13:00 alone; with 24 hours it is Tuesday 10:00, shown
  // with weekday and date.
  const QDateTime at = card.endsAt().addSecs(qint64(keepHours) * 3600).toLocalTime();
  if (at.date() == now.toLocalTime().date()) return meetingSkeletonText(at, locale, "Hm");
  return meetingSkeletonText(at, locale, "MMMEdHm");
}

std::vector<ChatMessage> conferencesShown(const std::vector<ChatMessage>& upcoming,
                                          const std::vector<ChatSummary>& chats, const QDateTime& now) {
  std::vector<ChatMessage> out;
  for (const ChatMessage& m : upcoming) {
    // Messages without a card end here, which is why rebuild() can dereference `meeting` on what
    // comes out.
    if (!m.meeting) continue;
    // A conference whose chat is not in the list stays shown.
    const ChatSummary* chat = summaryOf(chats, m.chatId);
    // An ended conference leaves with its chat's archiving; a cancelled one stays listed.
    if (over(*m.meeting, now) && chat && chat->archived) continue;
    out.push_back(m);
  }
  return out;
}

ConferenceListModel::ConferenceListModel(QObject* parent) : QObject(parent), _rows(conferenceRoles(), this) {}

void ConferenceListModel::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  _upcoming = &scope->read(upcomingMeetingsProvider);
  _chats = &scope->read(chatListProvider);
  _clock = &scope->read(meetingClockProvider);
  _auto = &scope->read(conferenceAutoArchiveProvider);
  connect(_upcoming, &UpcomingMeetingsNotifier::changed, this, &ConferenceListModel::rebuild);
  connect(_chats, &ChatListNotifier::changed, this, &ConferenceListModel::rebuild);
  // The rows' texts are made in the page's language: a new language makes them again.
  if (L10nScope* texts = L10nScope::find(this))
    connect(texts, &L10nScope::catalogueChanged, this, &ConferenceListModel::rebuild);
  rebuild();
}

const L10n& ConferenceListModel::l10n() const {
  if (const L10nScope* scope = L10nScope::find(this)) return static_cast<const L10n&>(*scope->catalogue());
  // With no L10nScope to be found the texts are English, looked up once and kept for the rest of
  // the run.
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

bool ConferenceListModel::autoArchive() const { return _auto && _auto->on(); }

int ConferenceListModel::keepHours() const {
  return _upcoming ? _upcoming->keepHours() : UpcomingMeetingsNotifier::kDefaultKeepHours;
}

QString ConferenceListModel::keepLabel() const { return conferenceKeepLabel(l10n(), keepHours()); }

// The 0 is the choice without an end: rebuild() shows no archive time for it.
QVariantList ConferenceListModel::keepChoices() const { return {3, 24, 72, 168, 0}; }

QString ConferenceListModel::keepLabelOf(int hours) const { return conferenceKeepLabel(l10n(), hours); }

void ConferenceListModel::setKeepHours(int hours) {
  if (!_upcoming) return;
  _upcoming->setKeepHours(hours);
  rebuild();
}

void ConferenceListModel::archive(const QString& messageId) {
  if (!_upcoming || !_upcoming->state().value) return;
  for (const ChatMessage& m : *_upcoming->state().value) {
    if (m.id != messageId) continue;
    // The reply may come after this model is gone or the list has changed, hence the QPointer and
    // the message captured by copy.
    _upcoming->archive(m, [self = QPointer<ConferenceListModel>(this), m](bool ok) {
      if (!self || !ok) return;
      // Stored before the signal, so a handler can call unarchive() right away.
      self->_archived[m.id] = m;
      emit self->archived(m.id);
    });
    return;
  }
}

void ConferenceListModel::unarchive(const QString& messageId) {
  const auto it = _archived.find(messageId);
  if (!_upcoming || it == _archived.end()) return;
  // Copied out because erasing destroys the entry. With the entry gone, a second undo of the same
  // archive does nothing.
  const ChatMessage m = it->second;
  _archived.erase(it);
  _upcoming->unarchive(m);
}

void ConferenceListModel::refresh() {
  if (_upcoming) _upcoming->invalidate();
}

void ConferenceListModel::rebuild() {
  if (!_upcoming || !_chats || !_clock) return;
  // One reading of the clock serves the whole pass, so the filter, the ended mark and the archive
  // time agree.
  const QDateTime now = _clock->now();
  const std::vector<ChatSummary> none;
  // While the chats have no value yet an empty list is used: names stay empty and no conference is
  // left out for an archived chat.
  const std::vector<ChatSummary>& chats = _chats->state().value ? *_chats->state().value : none;
  const auto& upcoming = _upcoming->state().value;
  const bool counted = autoArchive() && keepHours() > 0;
  const QString locale = l10n().localeName();
  std::vector<ConferenceRow> rows;
  for (const ChatMessage& m : upcoming ? conferencesShown(*upcoming, chats, now) : std::vector<ChatMessage>{}) {
    QString name;
    if (const ChatSummary* chat = summaryOf(chats, m.chatId)) {
      // A missing or blank chat name falls back to the formatted phone number.
      name = chat->name && !chat->name->trimmed().isEmpty() ? chat->name->trimmed()
                                                            : formatPhone(chat->phone.value_or(QString()));
    }
    QVariantMap meeting = meetingRow(*m.meeting);
    if (m.editedAt) meeting.insert(QStringLiteral("editedAtMs"), m.editedAt->toMSecsSinceEpoch());
    const bool ended = over(*m.meeting, now);
    rows.push_back({.messageId = m.id,
                    .chatId = m.chatId,
                    .name = name,
                    .card = {{QStringLiteral("messageId"), m.id},
                             {QStringLiteral("outgoing"), m.outgoing},
                             {QStringLiteral("senderName"), m.senderName.value_or(QString())},
                             {QStringLiteral("meeting"), meeting}},
                    .ended = ended,
                    .until = ended && counted ? l10n().conferenceArchivesAt(conferenceArchiveTime(
                                                    *m.meeting, keepHours(), now, locale))
                                              : QString()});
  }
  _rows.setRows(std::move(rows));
  emit changed();
}

}  // namespace orlind::app
