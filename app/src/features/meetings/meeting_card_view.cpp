/*
 * Turns a message's meeting row into what QML shows, a chat bubble and a chat-list badge, and
 * carries out the bubble's actions. The setters parse the row into a card; the getters work out
 * texts and state from that card and the clock on each read, so emitting changed is what brings a
 * new phase to the screen. componentComplete takes the clock and the chat's state from the
 * provider scope and expects the chat id to be set by then. The bubble also keeps a one-shot timer
 * for the next phase change. Answers, cancellations and joins go out through ports and services,
 * and the card changes when a new row is set.
 */
#include "features/meetings/meeting_card_view.h"

#include "calls/group/group_call_services.h"
#include "calls/ui/group_call_controller_view.h"
#include "shell/phone_format.h"
#include "shell/state/scope_of.h"
#include "data/groups/group_providers.h"
#include "data/messaging/session_ports.h"
#include "data/safety/safety_providers.h"
#include "features/meetings/meeting_assistants.h"
#include "features/meetings/meeting_calendar.h"
#include "features/meetings/meeting_reminders.h"
#include "features/meetings/meeting_schedule.h"
#include "features/meetings/meeting_text.h"
#include "features/meetings/upcoming_meetings.h"
#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"

namespace orlind::app {

namespace {

// Puts the timer just past the boundary, so the redraw sees the new phase and not the last moment
// of the old one.
constexpr qint64 kLateMs = 50;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

const QString kComing = QStringLiteral("\u2705");
const QString kNotComing = QStringLiteral("\u274C");

}  // namespace

QString meetingReplyNames(const L10n& l10n, const QStringList& userIds, const std::vector<GroupMember>& members,
                          const QString& ownId, const QString& chatTitle, bool rightToLeft) {
  // Two passes put the own id first and keep the others in their given order: b, me, a becomes me,
  // b, a. With an empty own id the first pass takes nothing and the second takes all, so nobody is
  // shown as "you".
  QStringList ordered;
  for (const QString& id : userIds)
    if (!ownId.isEmpty() && id == ownId) ordered << id;
  for (const QString& id : userIds)
    if (ownId.isEmpty() || id != ownId) ordered << id;
  QStringList out;
  for (const QString& id : ordered) {
    if (!ownId.isEmpty() && id == ownId) {
      out << l10n.meetingYou();
      continue;
    }
    QString name;
    for (const GroupMember& m : members) {
      if (m.id != id) continue;
      if (m.name && !m.name->trimmed().isEmpty()) {
        name = m.name->trimmed();
      } else if (m.phone && !m.phone->isEmpty()) {
        name = bidiPhone(rightToLeft, formatPhone(*m.phone));
      }
      break;
    }
    // Reached when the id is not among the members or its entry has neither name nor phone. The
    // bubble loads members for groups alone, so in a one-to-one chat the title stands for the
    // peer.
    if (name.isEmpty()) name = chatTitle.isEmpty() ? QStringLiteral("\u2026") : chatTitle;
    out << name;
  }
  return out.join(QLatin1String(", "));
}

// At 09:00, for a start at 10:00 that can be joined from 09:50, this gives 3,000,000 + 50 ms; from
// 09:50 on it counts to the end instead.
std::optional<qint64> meetingRefreshMs(const MeetingCard& card, const QDateTime& now) {
  if (card.cancelled()) return std::nullopt;
  const QDateTime joinable = card.startsAt().addSecs(-MeetingCard::kJoinEarlyS);
  QDateTime next;
  if (now < joinable) {
    next = joinable;
  } else if (now < card.endsAt()) {
    next = card.endsAt();
  } else {
    return std::nullopt;
  }
  // The cap keeps the value within the int that rearm() casts to: 30 days would be 2,592,000,000
  // ms, above the int limit. A timer that fires early through the cap just redraws and is armed
  // again.
  return std::min(now.msecsTo(next) + kLateMs, kDayMs);
}

QString conferenceBadgeText(const L10n& l10n, const MeetingCard& card, const QDateTime& now) {
  if (card.phaseAt(now) == MeetingPhase::ended) return l10n.conferenceEnded();
  const QDateTime start = card.startsAt().toLocalTime();
  // Counting from midnight, not from now, gives all starts on one date the same form. On a Monday,
  // Saturday still shows its weekday, while the coming Sunday, 6 days on, shows month and day. A
  // start before today that has not ended also gets weekday and time.
  const QDateTime today = QDateTime(now.toLocalTime().date(), QTime(0, 0));
  const QString locale = l10n.localeName();
  if (start.date() == today.date()) return meetingSkeletonText(start, locale, "Hm");
  if (today.secsTo(start) >= 6LL * 24 * 3600) return meetingSkeletonText(start, locale, "MMMd");
  return meetingSkeletonText(start, locale, "EHm");
}

ConferenceBadgeFace::ConferenceBadgeFace(QObject* parent) : QObject(parent) {}

void ConferenceBadgeFace::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  // Captured as a pointer, so the clock has to outlive this face.
  MeetingClock* clock = &scope->read(meetingClockProvider);
  _clock = [clock] { return clock->now(); };
  emit changed();
}

QDateTime ConferenceBadgeFace::now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

// There is no check for an equal row: setting the same one again still makes QML read the text at
// the current time. The badge has no timer of its own.
void ConferenceBadgeFace::setCard(const QVariantMap& row) {
  _row = row;
  _card = meetingCardOfRow(row);
  emit changed();
}

QString ConferenceBadgeFace::text() const {
  if (!_card) return {};
  // Built once and shared, for a badge that sits outside any L10nScope.
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  const L10nScope* scope = L10nScope::find(this);
  const L10n& l10n = scope ? static_cast<const L10n&>(*scope->catalogue()) : *english;
  return conferenceBadgeText(l10n, *_card, now());
}

bool ConferenceBadgeFace::ended() const { return _card && _card->phaseAt(now()) == MeetingPhase::ended; }

// Single shot because each delay differs: after the join time the next one runs to the end, and
// then rearm() starts none.
MeetingCardFace::MeetingCardFace(QObject* parent) : QObject(parent) {
  _refresh.setSingleShot(true);
  connect(&_refresh, &QTimer::timeout, this, [this] {
    emit changed();
    rearm();
  });
}

// Defined here because the header only forward-declares IsBlockedWatch, and the unique_ptr needs
// the full type to delete it.
MeetingCardFace::~MeetingCardFace() = default;

void MeetingCardFace::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  MeetingClock* clock = &scope->read(meetingClockProvider);
  _clock = [clock] { return clock->now(); };
  _ownId = scope->read(messagingSessionProvider).myUserId();
  // The "g:" prefix marks a group. The kind of chat is decided once, here, so the id must be set
  // before completion.
  if (_chatId.startsWith(QLatin1String("g:"))) {
    GroupInfoNotifier* groups = &scope->read(groupInfoProvider);
    auto read = [this, groups] {
      const auto& state = groups->state(_chatId);
      _members = state.value ? state.value->members : std::vector<GroupMember>{};
      _groupLeft = groups->left(_chatId);
      emit changed();
    };
    connect(groups, &GroupInfoNotifier::changed, this, read);
    // Run once by hand for a state that is already loaded; later states come through the signal.
    read();
  } else if (!_chatId.isEmpty()) {
    _peerBlocked = isBlockedProvider(*scope, _chatId);
    connect(_peerBlocked.get(), &IsBlockedWatch::valueChanged, this, &MeetingCardFace::changed);
  }
  // A timer armed by setMeeting before this point used the system clock; this one uses the
  // provider's.
  rearm();
  emit changed();
}

QDateTime MeetingCardFace::now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

const L10n& MeetingCardFace::l10n() const {
  if (const L10nScope* scope = L10nScope::find(this)) return static_cast<const L10n&>(*scope->catalogue());
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

void MeetingCardFace::setMessageId(const QString& id) {
  if (id == _messageId) return;
  _messageId = id;
  emit changed();
}

void MeetingCardFace::setChatId(const QString& id) {
  if (id == _chatId) return;
  _chatId = id;
  emit changed();
}

void MeetingCardFace::setMeeting(const QVariantMap& row) {
  _row = row;
  _card = meetingCardOfRow(row);
  if (_card) {
    // The row lists the replies as entries of userId and coming; they replace whatever the parsed
    // card holds.
    std::vector<MeetingReply> replies;
    for (const QVariant& r : row.value(QStringLiteral("replies")).toList()) {
      const QVariantMap m = r.toMap();
      replies.push_back({m.value(QStringLiteral("userId")).toString(), m.value(QStringLiteral("coming")).toBool()});
    }
    _card = _card->copyWith(std::nullopt, std::move(replies));
  }
  rearm();
  emit changed();
}

void MeetingCardFace::setOutgoing(bool o) {
  if (o == _outgoing) return;
  _outgoing = o;
  emit changed();
}

void MeetingCardFace::setChatTitle(const QString& t) {
  if (t == _chatTitle) return;
  _chatTitle = t;
  emit changed();
}

void MeetingCardFace::setRightToLeft(bool r) {
  if (r == _rtl) return;
  _rtl = r;
  emit changed();
}

void MeetingCardFace::rearm() {
  // Stopped first, so that a row without a card, or with a cancelled one, leaves no old timer
  // running.
  _refresh.stop();
  if (!_card) return;
  if (const auto ms = meetingRefreshMs(*_card, now())) _refresh.start(int(*ms));
}

QString MeetingCardFace::phase() const { return _card ? meetingPhaseName(_card->phaseAt(now())) : QString(); }

bool MeetingCardFace::active() const {
  if (!_card) return false;
  const MeetingPhase p = _card->phaseAt(now());
  return p == MeetingPhase::upcoming || p == MeetingPhase::joinable;
}

QString MeetingCardFace::whenText() const {
  if (!_card) return {};
  const QString locale = l10n().localeName();
  return meetingLocalWhen(*_card, locale) + QStringLiteral(" \u00B7 ") + meetingLocalSpan(*_card, locale);
}

QString MeetingCardFace::organizerText() const {
  if (!_card || !meetingZoneDiffers(*_card)) return {};
  const auto [when, zone] = meetingOrganizerWhen(*_card, l10n().localeName());
  return l10n().meetingOrganizerTime(when, zone);
}

QStringList MeetingCardFace::names(const QStringList& ids) const {
  // The list holds one entry, the whole line already joined, which is why the callers take
  // value(0).
  return {meetingReplyNames(l10n(), ids, _members, _ownId, _chatTitle, _rtl)};
}

QString MeetingCardFace::comingText() const {
  if (!_card || _card->coming().isEmpty()) return {};
  return l10n().meetingComingList(names(_card->coming()).value(0));
}

QString MeetingCardFace::notComingText() const {
  if (!_card || _card->notComing().isEmpty()) return {};
  return l10n().meetingNotComingList(names(_card->notComing()).value(0));
}

bool MeetingCardFace::noReplies() const { return _card && _card->replies().empty() && active(); }

int MeetingCardFace::ownAnswer() const {
  if (!_card) return -1;
  const auto own = _card->replyOf(_ownId);
  return own ? (*own ? 1 : 0) : -1;
}

bool MeetingCardFace::canAnswer() const {
  // Open by default: until a group state or a block watch says otherwise, answers are taken.
  return !_groupLeft && !(_peerBlocked && _peerBlocked->value());
}

void MeetingCardFace::answer(bool coming) {
  ProviderScope* scope = scopeOf(this);
  if (!_card || !scope || !canAnswer()) return;
  const std::optional<bool> own = _card->replyOf(_ownId);
  // Stays empty when the tapped answer is already the own one, which takes the reaction back.
  // After "coming", tapping coming sends no emoji, tapping not coming sends the cross.
  std::optional<QString> emoji;
  if (!own || *own != coming) emoji = coming ? kComing : kNotComing;
  // The core turns the reaction into the card's next reply; a failure leaves the card.
  scope->read(messagesPortProvider)->react(_messageId, emoji);
}

void MeetingCardFace::join() {
  ProviderScope* scope = scopeOf(this);
  if (!_card || !scope || !_chatId.startsWith(QLatin1String("g:"))) return;
  // The plan is handed over before the call starts, so it is in place when the call comes up.
  const auto plan = scope->read(conferenceAssistantsProvider).of(_chatId);
  // The assistants chosen when the conference was scheduled come along to its call.
  if (plan && (plan->secretary || !plan->experts.isEmpty())) {
    scope->read(meetingAssistantsProvider).planFor(_chatId, plan->secretary, plan->experts);
  }
  // Video as the card says, else as the conference was planned.
  const bool video = _card->video() || (plan && plan->video);
  // A refusal is said where the banner's is: the screen that shows the card listens there.
  QPointer<calls::GroupCallViewModel> said = &scope->read(calls::groupCallViewProvider).model();
  scope->read(calls::groupCallServicesProvider).startInChat(_chatId, video, [said](const QString& key) {
    if (said) emit said->refused(key);
  });
}

void MeetingCardFace::addToCalendar() {
  ProviderScope* scope = scopeOf(this);
  if (!_card || !scope) return;
  // A message with just the fields the calendar file needs: the id becomes the event's uid and the
  // edit time its sequence, so an edited meeting keeps its uid and gets a higher sequence.
  ChatMessage m;
  m.id = _messageId;
  m.chatId = _chatId;
  m.meeting = _card;
  const qint64 editedMs = _row.value(QStringLiteral("editedAtMs")).toLongLong();
  if (editedMs > 0) m.editedAt = QDateTime::fromMSecsSinceEpoch(editedMs, Qt::UTC);
  const auto note = addMeetingToCalendar(m, scope->read(meetingCalendarProvider), now(), l10n());
  // No note clears the text of an earlier try.
  _calendarNote = note.value_or(QString());
  emit changed();
}

void MeetingCardFace::cancel() {
  ProviderScope* scope = scopeOf(this);
  if (!_card || !scope) return;
  // A copy is sent; the shown card stays as it is until the edited row comes back through
  // setMeeting.
  const MeetingCard cancelled = _card->copyWith(true);
  scope->read(meetingsPortProvider)
      ->editMeeting(_messageId, cancelled, meetingFallbackText(l10n(), cancelled));
}

}  // namespace orlind::app
