/*
 * Keeps one consent status per user, in the order they were added, and answers from that list who
 * may be transcribed. The organizer starts as agreed, join adds others as pending, and apply
 * changes the status of users already listed. Once _ended is set, replies are refused and nobody
 * may be transcribed.
 */
#include "data/meetings/secretary_consent.h"

namespace orlind::app {

SecretaryConsent::SecretaryConsent(QString meeting, QString organizer,
                                   const QStringList& participants)
    : _meeting(std::move(meeting)), _organizer(std::move(organizer)) {
  // Reads the member because the parameter has been moved from. Added first, so an organizer who
  // is also among the participants gets no second entry.
  _statuses.emplace_back(_organizer, ParticipantStatus::Agreed);
  for (const QString& p : participants) join(p);
}

SecretaryConsent SecretaryConsent::fromAsk(const ConsentAsk& ask) {
  return SecretaryConsent(ask.meeting, ask.organizer, ask.participants);
}

qsizetype SecretaryConsent::indexOf(const QString& user) const {
  for (qsizetype i = 0; i < qsizetype(_statuses.size()); ++i)
    if (_statuses[size_t(i)].first == user) return i;
  return -1;
}

ParticipantStatus SecretaryConsent::join(const QString& user) {
  const qsizetype i = indexOf(user);
  // Joining again keeps the earlier answer: a user who declined does not go back to pending.
  if (i >= 0) return _statuses[size_t(i)].second;
  _statuses.emplace_back(user, ParticipantStatus::Pending);
  return ParticipantStatus::Pending;
}

bool SecretaryConsent::apply(const ConsentReply& reply) {
  if (_ended || reply.meeting != _meeting) return false;
  const qsizetype i = indexOf(reply.user);
  // A reply does not add its user; only someone already joined can answer.
  if (i < 0) return false;
  ParticipantStatus& s = _statuses[size_t(i)].second;
  // Taken before the switch, because s refers to the stored status that the cases overwrite.
  const bool wasAgreed = s == ParticipantStatus::Agreed;
  switch (reply.answer) {
    case ConsentAnswer::Agree:
      s = ParticipantStatus::Agreed;
      break;
    case ConsentAnswer::Decline:
      // Agree then Decline gives Stopped, while Decline from Pending gives Declined.
      s = wasAgreed ? ParticipantStatus::Stopped : ParticipantStatus::Declined;
      break;
    case ConsentAnswer::Stop:
      // Without an earlier agreement the status stays as it was, yet the reply still counts as
      // applied.
      if (wasAgreed) s = ParticipantStatus::Stopped;
      break;
  }
  return true;
}

ParticipantStatus SecretaryConsent::statusOf(const QString& user) const {
  const qsizetype i = indexOf(user);
  return i < 0 ? ParticipantStatus::Pending : _statuses[size_t(i)].second;
}

QStringList SecretaryConsent::agreed() const {
  QStringList out;
  for (const auto& [user, status] : _statuses)
    if (status == ParticipantStatus::Agreed) out << user;
  return out;
}

bool SecretaryConsent::active() const {
  if (_ended) return false;
  // The organizer's own agreement is not enough, so a new consent is inactive until someone else
  // agrees.
  for (const auto& [user, status] : _statuses)
    if (user != _organizer && status == ParticipantStatus::Agreed) return true;
  return false;
}

bool SecretaryConsent::mayTranscribe(const QString& user) const {
  return !_ended && statusOf(user) == ParticipantStatus::Agreed;
}

std::vector<MeetingParticipant> SecretaryConsent::participants(
    const QHash<QString, QString>& names, const QSet<QString>& withoutTranscript) const {
  std::vector<MeetingParticipant> out;
  out.reserve(_statuses.size());
  for (const auto& [user, status] : _statuses) {
    const QString name = names.value(user);
    // NoTranscriber appears only in this result and replaces only Agreed; a declined user in
    // withoutTranscript stays Declined.
    out.push_back({.user = user,
                   .name = name.isEmpty() ? user : name,
                   .status = status == ParticipantStatus::Agreed && withoutTranscript.contains(user)
                                 ? ParticipantStatus::NoTranscriber
                                 : status});
  }
  return out;
}

}  // namespace orlind::app
