/*
 * Turns the speakers' transcript parts into one ordered transcript and writes that as text. Parts
 * enter through `add`, which files their segments per speaker under their numbers. `lines` shifts,
 * sorts and joins them afresh on every call, so a name or offset set after a part arrived still
 * takes effect. `build` wraps the lines with the participants, the main language and the users
 * whose final part is absent; it leaves the assembler unchanged and can be called again as more
 * parts come. `transcriptPlainText` needs only the finished transcript and the labels.
 */
#include "data/meetings/transcript.h"

#include <algorithm>
#include <limits>

namespace orlind::app {

namespace {

// Pads but never cuts: 7 gives "07" and 123 stays "123", which lets the hours of `clock` grow past
// two digits.
QString twoDigits(qint64 v) {
  return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// A speaker's times moved by their offset, held at the ends of the range.
qint64 shifted(qint64 t, qint64 offset) {
  qint64 out = 0;
  // A sum can only overflow when both terms have the same sign, so the sign of `offset` alone
  // tells which end of the range was passed.
  if (__builtin_add_overflow(t, offset, &out))
    return offset > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  return out;
}

// Text from another device on one line of the file.
QString oneLine(QString text) {
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    // Besides the ASCII breaks this covers next line (0x85) and the Unicode line and paragraph
    // separators. Each unit is replaced by one space, so "\r\n" becomes two.
    if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 ||
        u == 0x2029)
      c = QLatin1Char(' ');
  }
  return text;
}

}  // namespace

QString clock(qint64 ms) {
  if (ms < 0) ms = 0;
  const qint64 seconds = ms / 1000;
  // 3,725,000 ms is 3725 seconds: 1 hour, 62 % 60 = 2 minutes and 5 seconds, giving "01:02:05".
  // The hours take no remainder.
  return twoDigits(ms / 3'600'000) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) +
         QLatin1Char(':') + twoDigits(seconds % 60);
}

QString mainLanguage(const std::vector<TranscriptLine>& lines) {
  std::map<QString, qint64> totals;  // ordered, so the first of equal totals sorts first
  for (const TranscriptLine& l : lines)
    if (!l.lang.isEmpty()) totals[l.lang] += l.text.size();
  QString best;
  // Starts below zero so that a language whose lines are all empty, with a total of 0, can still
  // be chosen.
  qint64 most = -1;
  for (const auto& [lang, total] : totals) {
    // Strictly greater, so that a later code with an equal total does not displace the one that
    // sorts before it.
    if (total > most) {
      best = lang;
      most = total;
    }
  }
  return best;
}

QString transcriptPlainText(const MeetingTranscript& t, const TranscriptLabels& labels) {
  QString out = labels.heading;
  if (!t.title.isEmpty()) out += QStringLiteral(": ") + oneLine(t.title);
  out += QLatin1Char('\n');

  QStringList present, absent;
  for (const MeetingParticipant& p : t.participants) {
    const QString name = oneLine(p.name);
    switch (p.status) {
      case ParticipantStatus::Agreed:
      // Someone without a transcriber still took part and is listed as present; a pending
      // participant appears in neither list.
      case ParticipantStatus::NoTranscriber:
        present << (p.user == t.organizer
                        ? name + QStringLiteral(" (") + labels.organizer + QLatin1Char(')')
                        : name);
        break;
      case ParticipantStatus::Declined:
      case ParticipantStatus::Stopped:
        absent << name;
        break;
      case ParticipantStatus::Pending:
        break;
    }
  }
  if (!present.isEmpty())
    out += labels.participants + QStringLiteral(": ") + present.join(QStringLiteral(", ")) + '\n';
  if (!absent.isEmpty())
    out += QString(labels.declined)
               .replace(QStringLiteral("{names}"), absent.join(QStringLiteral(", "))) +
           '\n';
  if (!t.missing.isEmpty()) {
    QStringList names;
    for (const QString& user : t.missing) {
      auto it = std::find_if(t.participants.begin(), t.participants.end(),
                             [&](const MeetingParticipant& p) { return p.user == user; });
      // A user with no participant record is named by their id, so nobody in `missing` is dropped
      // from the sentence.
      names << oneLine(it != t.participants.end() ? it->name : user);
    }
    out += QString(labels.incomplete)
               .replace(QStringLiteral("{names}"), names.join(QStringLiteral(", "))) +
           '\n';
  }
  out += QLatin1Char('\n');
  for (const TranscriptLine& l : t.segments)
    out += QLatin1Char('[') + clock(l.startMs) + QStringLiteral("] ") + oneLine(l.name) +
           QStringLiteral(": ") + oneLine(l.text) + QLatin1Char('\n');
  return out;
}

TranscriptAssembler::TranscriptAssembler(QString meeting, QString organizer, QString chat,
                                         qint64 startedAtMs)
    : _meeting(std::move(meeting)),
      _organizer(std::move(organizer)),
      _chat(std::move(chat)),
      _startedAtMs(startedAtMs) {}

void TranscriptAssembler::setName(const QString& user, const QString& name) {
  _names.insert(user, name);
}

void TranscriptAssembler::setOffset(const QString& user, qint64 offsetMs) {
  _offsets.insert(user, offsetMs);
}

bool TranscriptAssembler::add(const TranscriptPart& part) {
  if (part.meeting != _meeting) return false;
  const QString& user = part.speaker.user;
  // A part's own name only fills a gap: it never replaces a non-empty name given through `setName`
  // or by an earlier part.
  if (!part.speaker.name.isEmpty() && _names.value(user).isEmpty())
    _names.insert(user, part.speaker.name);
  auto it = _index.constFind(user);
  size_t i = 0;
  if (it == _index.constEnd()) {
    // The index keeps positions, not pointers, because `push_back` may move the speakers in
    // memory. Speakers are never removed, so a position stays right.
    i = _speakers.size();
    _speakers.push_back({user, {}});
    _index.insert(user, i);
  } else {
    i = *it;
  }
  auto& segments = _speakers[i].segments;
  for (const TranscriptSegment& s : part.segments)
    segments.try_emplace(s.seq, Stored{s, part.source});
  // A final part without segments counts too, and parts that come after the final one are still
  // taken in.
  if (part.isFinal) _finals.insert(user);
  return true;
}

std::vector<TranscriptLine> TranscriptAssembler::lines() const {
  struct Keyed {
    TranscriptLine line;
    qint64 seq;
  };
  std::vector<Keyed> all;
  for (const Speaker& sp : _speakers) {
    const qint64 offset = _offsets.value(sp.user, 0);
    const QString name = _names.value(sp.user);
    for (const auto& [seq, stored] : sp.segments) {
      all.push_back({{.speaker = sp.user,
                      .name = name.isEmpty() ? sp.user : name,
                      .startMs = shifted(stored.segment.startMs, offset),
                      .endMs = shifted(stored.segment.endMs, offset),
                      .text = stored.segment.text,
                      .lang = stored.segment.lang,
                      .source = stored.source},
                     seq});
    }
  }
  // Compares the shifted times. Speaker and then segment number settle equal starts, so the result
  // does not depend on the order in which parts arrived.
  std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
    if (a.line.startMs != b.line.startMs) return a.line.startMs < b.line.startMs;
    if (a.line.speaker != b.line.speaker) return a.line.speaker < b.line.speaker;
    return a.seq < b.seq;
  });
  std::vector<TranscriptLine> out;
  for (Keyed& k : all) {
    TranscriptLine& l = k.line;
    if (!out.empty()) {
      // Only the line just before is a candidate, so a line of another speaker in between keeps
      // two lines apart. After an end at 5000, a start at 6500 is joined (gap 1500), while one at
      // 7000 is not (gap 2000). Overlapping lines have a negative gap and are joined.
      TranscriptLine& prev = out.back();
      // Wide arithmetic: hostile times may sit at the ends of the 64-bit range.
      const bool close = static_cast<__int128>(l.startMs) - prev.endMs < kMergeGapMs;
      if (prev.speaker == l.speaker && prev.source == l.source && close) {
        // The later start may belong to a segment that ends earlier, so the end must not move
        // back.
        prev.endMs = std::max(prev.endMs, l.endMs);
        prev.text += QLatin1Char(' ') + l.text;
        if (prev.lang.isEmpty()) prev.lang = l.lang;
        continue;
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

QStringList TranscriptAssembler::missing(const QStringList& expected) const {
  QStringList out;
  for (const QString& user : expected)
    if (!_finals.contains(user)) out << user;
  return out;
}

MeetingTranscript TranscriptAssembler::build(qint64 endedAtMs, const QStringList& expected,
                                             std::vector<MeetingParticipant> participants) const {
  MeetingTranscript t;
  t.meeting = _meeting;
  t.title = _title;
  t.chat = _chat;
  t.organizer = _organizer;
  t.startedAtMs = _startedAtMs;
  t.endedAtMs = endedAtMs;
  t.segments = lines();
  // Must follow `lines`: the language is weighed over the joined lines, where text joined to a
  // line counts for that line's language.
  t.language = mainLanguage(t.segments);
  for (MeetingParticipant& p : participants) {
    // A name known to the assembler wins over the one in the record; without one the record's name
    // stays.
    const QString name = _names.value(p.user);
    if (!name.isEmpty()) p.name = name;
  }
  t.participants = std::move(participants);
  t.missing = missing(expected);
  return t;
}

}  // namespace orlind::app
