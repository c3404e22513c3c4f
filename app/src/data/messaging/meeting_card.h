#pragma once

// A scheduled meeting as a chat message carries it: an immutable card whose phase
// follows the clock, and the zone texts that every meeting screen shows.

#include <QDateTime>
#include <QHashFunctions>
#include <QTimeZone>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace orlind::app {

// One participant's answer: the reaction "✅" (coming) or "❌" (not coming) on the
// meeting message, as the core reports it. The app never writes replies itself.
struct MeetingReply {
  QString userId;
  bool coming = false;
  bool operator==(const MeetingReply&) const = default;
};

enum class MeetingPhase { upcoming, joinable, ended, cancelled };

// "upcoming", "joinable", ... : the member name, as QML reads it.
QString meetingPhaseName(MeetingPhase phase);
// "MeetingPhase." and the member name.
QString meetingPhaseText(MeetingPhase phase);

class MeetingCard {
 public:
  // How early before its start a meeting can be joined.
  static constexpr qint64 kJoinEarlyS = 600;

  MeetingCard() = default;
  MeetingCard(QDateTime startsAt, int durationMin, int tzOffsetMin, QString tzName, QString topic,
              QString agenda = {}, bool cancelled = false, bool conference = false, bool video = false,
              std::vector<MeetingReply> replies = {});

  // A meeting planned on this device at the local time `local`: its zone is the
  // device's zone at that instant; topic and agenda are trimmed.
  static MeetingCard fromLocal(const QDateTime& local, const QString& topic, const QString& agenda = {},
                               bool conference = false, int durationMin = 60, bool video = false);

  const QDateTime& startsAt() const { return _startsAt; }  // UTC
  int durationMin() const { return _durationMin; }         // as stored; 0 or less means 60
  int tzOffsetMin() const { return _tzOffsetMin; }         // east positive
  const QString& tzName() const { return _tzName; }
  const QString& topic() const { return _topic; }
  const QString& agenda() const { return _agenda; }
  bool cancelled() const { return _cancelled; }
  bool conference() const { return _conference; }
  bool video() const { return _video; }
  const std::vector<MeetingReply>& replies() const { return _replies; }

  // The length every consumer times by: the stored minutes, or 60 when they are not positive.
  qint64 durationS() const { return qint64(_durationMin > 0 ? _durationMin : 60) * 60; }
  QDateTime endsAt() const { return _startsAt.addSecs(durationS()); }
  MeetingPhase phaseAt(const QDateTime& now) const;
  // The start shifted by the organizer's offset, still in UTC: its fields read as the
  // organizer's local date and time.
  QDateTime organizerWallClock() const { return _startsAt.addSecs(qint64(_tzOffsetMin) * 60); }

  MeetingCard copyWith(std::optional<bool> cancelled = std::nullopt,
                       std::optional<std::vector<MeetingReply>> replies = std::nullopt) const;
  // The first answer of `userId`; none when that user has not answered.
  std::optional<bool> replyOf(const QString& userId) const;
  QStringList coming() const;
  QStringList notComing() const;

  bool operator==(const MeetingCard& o) const;

 private:
  QDateTime _startsAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  int _durationMin = 60;
  int _tzOffsetMin = 0;
  QString _tzName;
  QString _topic;
  QString _agenda;
  bool _cancelled = false;
  bool _conference = false;
  bool _video = false;
  std::vector<MeetingReply> _replies;
};

size_t qHash(const MeetingReply& reply, size_t seed = 0);
size_t qHash(const MeetingCard& card, size_t seed = 0);

// "UTC" for 0, else "UTC+5:30", "UTC−3:30" (a minus sign, not a hyphen), "UTC−10".
QString utcOffsetLabel(int offsetMin);
// "CET, UTC+1" for a short zone name that is not itself an offset, else the offset label.
QString meetingZoneLabel(const MeetingCard& card);

// The card as QML reads it from a message's row: its fields, its replies as
// {userId, coming}, the coming and not-coming ids and the zone label.
QVariantMap meetingRow(const MeetingCard& card);

}  // namespace orlind::app
