/*
 * Builds meeting cards, works out their phase at a given moment, and prepares them for display and
 * hashing. The start is kept in UTC, with the organizer's offset and zone name beside it for the
 * labels only, so phases don't depend on the viewer's zone. A card changes by copying: copyWith
 * returns a new one with other replies or a cancelled state. meetingRow gathers the stored and
 * derived values into one map for QML.
 */
#include "data/messaging/meeting_card.h"

#include <QTimeZone>
#include <QVariantList>
#include <cmath>

namespace orlind::app {

QString meetingPhaseName(MeetingPhase phase) {
  switch (phase) {
    case MeetingPhase::upcoming:
      return QStringLiteral("upcoming");
    case MeetingPhase::joinable:
      return QStringLiteral("joinable");
    case MeetingPhase::ended:
      return QStringLiteral("ended");
    case MeetingPhase::cancelled:
      return QStringLiteral("cancelled");
  }
  // Reached only by a value outside the enumerators, which gives an empty name.
  return {};
}

QString meetingPhaseText(MeetingPhase phase) {
  return QStringLiteral("MeetingPhase.") + meetingPhaseName(phase);
}

MeetingCard::MeetingCard(QDateTime startsAt, int durationMin, int tzOffsetMin, QString tzName,
                         QString topic, QString agenda, bool cancelled, bool conference, bool video,
                         std::vector<MeetingReply> replies)
    : _startsAt(startsAt.toUTC()),
      _durationMin(durationMin),
      _tzOffsetMin(tzOffsetMin),
      _tzName(std::move(tzName)),
      _topic(std::move(topic)),
      _agenda(std::move(agenda)),
      _cancelled(cancelled),
      _conference(conference),
      _video(video),
      _replies(std::move(replies)) {}

MeetingCard MeetingCard::fromLocal(const QDateTime& local, const QString& topic,
                                   const QString& agenda, bool conference, int durationMin,
                                   bool video) {
  // The wall-clock fields read in the device's zone, whatever zone `local` was made in.
  const QDateTime here(local.date(), local.time(), Qt::LocalTime);
  // Whole minutes, truncated towards zero (C++ division does that).
  const int offsetMin = here.offsetFromUtc() / 60;
  // The name the system gives its zone at that instant ("CET", "CEST").
  QString name = here.timeZoneAbbreviation();
  // Second attempt for the case that the date-time itself offers no abbreviation; if this is empty
  // too, meetingZoneLabel shows the offset alone.
  if (name.isEmpty()) name = QTimeZone::systemTimeZone().abbreviation(here);
  return MeetingCard(here.toUTC(), durationMin, offsetMin, name, topic.trimmed(), agenda.trimmed(),
                     false, conference, video, {});
}

// Cancellation outranks the clock. For a 60-minute meeting at 10:00 the phase is upcoming before
// 9:50, joinable from 9:50, and ended from exactly 11:00.
MeetingPhase MeetingCard::phaseAt(const QDateTime& now) const {
  if (_cancelled) return MeetingPhase::cancelled;
  const qint64 at = now.toMSecsSinceEpoch();
  if (!(at < endsAt().toMSecsSinceEpoch())) return MeetingPhase::ended;
  if (at < _startsAt.toMSecsSinceEpoch() - kJoinEarlyS * 1000) return MeetingPhase::upcoming;
  return MeetingPhase::joinable;
}

// An absent argument keeps the current value, so passing an empty list clears the replies while
// passing nothing leaves them alone.
MeetingCard MeetingCard::copyWith(std::optional<bool> cancelled,
                                  std::optional<std::vector<MeetingReply>> replies) const {
  MeetingCard out = *this;
  if (cancelled) out._cancelled = *cancelled;
  if (replies) out._replies = std::move(*replies);
  return out;
}

std::optional<bool> MeetingCard::replyOf(const QString& userId) const {
  for (const MeetingReply& r : _replies) {
    if (r.userId == userId) return r.coming;
  }
  return std::nullopt;
}

// Ids keep the order of the replies, and a user listed twice appears twice.
QStringList MeetingCard::coming() const {
  QStringList out;
  for (const MeetingReply& r : _replies)
    if (r.coming) out << r.userId;
  return out;
}

QStringList MeetingCard::notComing() const {
  QStringList out;
  for (const MeetingReply& r : _replies)
    if (!r.coming) out << r.userId;
  return out;
}

// Starts are compared as instants in milliseconds. Replies must match in order too, so the same
// answers in another order make a different card.
bool MeetingCard::operator==(const MeetingCard& o) const {
  return _startsAt.toMSecsSinceEpoch() == o._startsAt.toMSecsSinceEpoch() &&
         _durationMin == o._durationMin && _tzOffsetMin == o._tzOffsetMin && _tzName == o._tzName &&
         _topic == o._topic && _agenda == o._agenda && _cancelled == o._cancelled &&
         _conference == o._conference && _video == o._video && _replies == o._replies;
}

size_t qHash(const MeetingReply& reply, size_t seed) {
  return qHashMulti(seed, reply.userId, reply.coming);
}

// Covers the same fields as operator==, so equal cards hash alike; a field added to one belongs in
// the other. Replies are folded in order, each result seeding the next.
size_t qHash(const MeetingCard& card, size_t seed) {
  size_t replies = 0;
  for (const MeetingReply& r : card.replies()) replies = qHashMulti(replies, r);
  // QDateTime keeps whole milliseconds, so this is the start rounded down already.
  return qHashMulti(seed, card.startsAt().toMSecsSinceEpoch(), card.durationMin(),
                    card.tzOffsetMin(), card.tzName(), card.topic(), card.agenda(),
                    card.cancelled(), card.conference(), card.video(), replies);
}

QString utcOffsetLabel(int offsetMin) {
  if (offsetMin == 0) return QStringLiteral("UTC");
  const int magnitude = std::abs(offsetMin);
  QString out = QStringLiteral("UTC");
  // The sign comes from the whole offset, not from the hours, so -30 still reads "UTC−0:30".
  out += offsetMin > 0 ? QChar(u'+') : QChar(u'\u2212');
  out += QString::number(magnitude / 60);
  // Minutes appear only when they are not zero, padded to two digits: 60 gives "UTC+1", 330 gives
  // "UTC+5:30" and 65 gives "UTC+1:05".
  if (magnitude % 60 != 0)
    out += u':' + QStringLiteral("%1").arg(magnitude % 60, 2, 10, QChar(u'0'));
  return out;
}

QString meetingZoneLabel(const MeetingCard& card) {
  const QString offset = utcOffsetLabel(card.tzOffsetMin());
  const QString name = card.tzName().trimmed();
  // A name over six characters is too long for the label, and one starting with UTC or GMT would
  // state the offset twice. "CET" with 60 gives "CET, UTC+1"; "GMT+3" with 180 gives just "UTC+3".
  if (name.isEmpty() || name.size() > 6 || name.startsWith(QLatin1String("UTC")) ||
      name.startsWith(QLatin1String("GMT"))) {
    return offset;
  }
  return name + QStringLiteral(", ") + offset;
}

// The phase is not in the map because it moves with the clock: a reader has to ask phaseAt for the
// current one. The times are UTC, and zoneLabel describes the organizer's zone.
QVariantMap meetingRow(const MeetingCard& card) {
  QVariantList replies;
  for (const MeetingReply& r : card.replies())
    replies << QVariantMap{{"userId", r.userId}, {"coming", r.coming}};
  return {{"startsAt", card.startsAt()},
          {"endsAt", card.endsAt()},
          {"durationMin", card.durationMin()},
          {"tzOffsetMin", card.tzOffsetMin()},
          {"tzName", card.tzName()},
          {"zoneLabel", meetingZoneLabel(card)},
          {"topic", card.topic()},
          {"agenda", card.agenda()},
          {"cancelled", card.cancelled()},
          {"conference", card.conference()},
          {"video", card.video()},
          {"replies", replies},
          {"coming", card.coming()},
          {"notComing", card.notComing()}};
}

}  // namespace orlind::app
