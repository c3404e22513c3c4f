#pragma once

// Who agreed to be transcribed in one meeting. Both sides keep one: the organizer's
// secretary to decide whose parts it takes, a participant's secretary to decide whether it
// may transcribe its own person at all. The organizer is agreed from the start; everybody
// else is pending until an answer moves them:
//
//   answer    agreed     pending, declined, stopped, no transcriber
//   agree     agreed     agreed
//   decline   stopped    declined
//   stop      stopped    unchanged
//
// `end` freezes the record: no answer is applied and nobody may be transcribed afterwards.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "data/meetings/meeting_messages.h"

namespace orlind::app {

class SecretaryConsent {
 public:
  using Statuses = std::vector<std::pair<QString, ParticipantStatus>>;

  SecretaryConsent(QString meeting, QString organizer, const QStringList& participants);
  static SecretaryConsent fromAsk(const ConsentAsk& ask);

  const QString& meeting() const { return _meeting; }
  const QString& organizer() const { return _organizer; }
  bool ended() const { return _ended; }

  // Adds the user as pending unless present; the user's status.
  ParticipantStatus join(const QString& user);
  // False, with no change, once ended, for another meeting, or for a user not listed.
  bool apply(const ConsentReply& reply);
  // Pending for a user who is not listed.
  ParticipantStatus statusOf(const QString& user) const;
  // Whether the user is in the record at all (asked, or the organizer).
  bool knows(const QString& user) const { return indexOf(user) >= 0; }
  // The agreed users in order, the organizer included.
  QStringList agreed() const;
  // Not ended, and somebody other than the organizer agreed.
  bool active() const;
  // Not ended, and the user is agreed.
  bool mayTranscribe(const QString& user) const;
  // A copy, in order: the organizer, the asked, the joined.
  Statuses statuses() const { return _statuses; }
  // One entry per listed user in order; `names` gives display names (else the user
  // identifier); an agreed user in `withoutTranscript` is shown as no transcriber.
  std::vector<MeetingParticipant> participants(const QHash<QString, QString>& names,
                                               const QSet<QString>& withoutTranscript) const;
  void end() { _ended = true; }

 private:
  qsizetype indexOf(const QString& user) const;

  QString _meeting;
  QString _organizer;
  Statuses _statuses;
  bool _ended = false;
};

}  // namespace orlind::app
