#pragma once

// A meeting's transcript at the organizer: the assembler that gathers the speakers' parts
// into ordered, merged lines and builds the transcript message, the transcript's main
// language, the plain-text transcript file and its clock format.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <utility>
#include <vector>

#include "data/meetings/meeting_messages.h"

namespace orlind::app {

// The labels of the plain-text transcript; `declined` and `incomplete` hold the slot
// "{names}".
struct TranscriptLabels {
  QString heading;
  QString participants;
  QString organizer;
  QString declined;
  QString incomplete;
};

// Hours, minutes and seconds of `ms` (a negative value counts as 0), each at least two
// digits, joined by ":"; hours do not wrap at 24.
QString clock(qint64 ms);

// The language whose lines hold the most text (UTF-16 units); on a tie the code that sorts
// first; empty when no line names a language.
QString mainLanguage(const std::vector<TranscriptLine>& lines);

// The transcript file's text: heading, who took part, who is not in it, whose part may be
// missing, an empty line, then "[hh:mm:ss] name: text" per line. Names and texts come from
// the participants' devices: line breaks in them are written as spaces, so that every
// transcript line stays one line of the file.
QString transcriptPlainText(const MeetingTranscript& transcript, const TranscriptLabels& labels);

class TranscriptAssembler {
 public:
  // Lines of one speaker and source closer than this are joined.
  static constexpr qint64 kMergeGapMs = 2000;

  TranscriptAssembler(QString meeting, QString organizer, QString chat, qint64 startedAtMs);

  void setName(const QString& user, const QString& name);
  // Added to the speaker's segment times; 0 unless set.
  void setOffset(const QString& user, qint64 offsetMs);
  // False for a part of another meeting. The first segment of a number wins.
  bool add(const TranscriptPart& part);
  std::vector<TranscriptLine> lines() const;
  // The expected users, in order, whose final part has not arrived.
  QStringList missing(const QStringList& expected) const;
  MeetingTranscript build(qint64 endedAtMs, const QStringList& expected,
                          std::vector<MeetingParticipant> participants) const;

  // Whether the user has sent any part at all.
  bool hasSpeaker(const QString& user) const { return _index.contains(user); }
  bool hasFinal(const QString& user) const { return _finals.contains(user); }

 private:
  struct Stored {
    TranscriptSegment segment;
    SegmentSource source;
  };
  struct Speaker {
    QString user;
    std::map<qint64, Stored> segments;  // by seq
  };

  QString _meeting, _organizer, _chat, _title;
  qint64 _startedAtMs;
  QHash<QString, QString> _names;
  QHash<QString, qint64> _offsets;
  std::vector<Speaker> _speakers;  // in the order of their first part
  QHash<QString, size_t> _index;
  QSet<QString> _finals;
};

}  // namespace orlind::app
