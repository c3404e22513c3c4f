/*
 * Turns meeting messages into JSON files and back. Writing starts in toJson, which puts the common
 * envelope around the body of the concrete kind; encodeUtf8 and encode serialise that. Reading
 * starts in decodeUtf8, which checks size, depth and syntax before readBody checks the envelope
 * and picks a reader by kind. Readers throw Refused, which is caught at the public entry points,
 * so a refusal reaches callers as an error value. Optional fields of the wrong type fall back to
 * defaults, while nested records without their essential fields are left out.
 */
#include "data/meetings/meeting_messages.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace orlind::app {

namespace {

using J = MeetingJson;
using Kind = MeetingDecodeError::Kind;

// Readers below throw this for a limit or a number that reads as infinite;
// `decode` and the records' `fromJson` turn it into their error result.
struct Refused {
  MeetingDecodeError error;
};

// Being noreturn, it lets callers use a pointer or optional right after testing it, without a
// return of their own.
[[noreturn]] void refuse(Kind kind, QString message) {
  throw Refused{{kind, std::move(message)}};
}

std::string utf8(const QString& s) {
  return s.toStdString();
}

QString keyName(const char* key) {
  return QString::fromLatin1(key);
}

// Gives a pointer into the object, valid only while the parsed JSON lives unchanged. A missing key
// gives null, but a key that holds JSON null gives a pointer, which the readers treat as a value
// of the wrong type.
const J* field(const J& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// `_int`: integers as they are, other numbers without their fraction (cut to the
// 64-bit range), anything else 0; an infinite number refuses the file.
qint64 readInt(const J* v, const char* key) {
  if (!v) return 0;
  // The library counts unsigned numbers as integers too, so they are kept out here and get their
  // own range check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const std::uint64_t u = v->get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : qint64(u);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!std::isfinite(d))
      refuse(Kind::NumberOutOfRange, keyName(key) + QStringLiteral(" is not a finite number"));
    const double t = std::trunc(d);
    // As a double this literal is 2^63, the first value that no longer fits, so >= is needed to
    // keep the cast below defined. For example 2.9 gives 2, -2.9 gives -2 and 1e300 gives the
    // largest qint64.
    if (t >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(t);
  }
  return 0;
}
qint64 readInt(const J& object, const char* key) {
  return readInt(field(object, key), key);
}

// The value must already be known to be a string, as get_ref throws otherwise. The limit counts
// UTF-16 units; the byte test comes first so that a far too long text is refused without
// converting it. With a limit of 10, a text of 31 bytes has at least 11 units.
QString textOf(const J& v, const char* key) {
  const auto& s = v.get_ref<const std::string&>();
  // A UTF-16 unit never takes more than three UTF-8 bytes... nor fewer than one.
  if (qsizetype(s.size()) > 3 * kMeetingMaxTextLength)
    refuse(Kind::TextTooLong, keyName(key) + QStringLiteral(" is too long"));
  QString out = QString::fromStdString(s);
  if (out.size() > kMeetingMaxTextLength)
    refuse(Kind::TextTooLong, keyName(key) + QStringLiteral(" is too long"));
  return out;
}

// A text field: the value when it is a text, else the empty text.
QString readText(const J& object, const char* key) {
  const J* v = field(object, key);
  return v && v->is_string() ? textOf(*v, key) : QString();
}

// Null stands for a missing key or a value of another type, and the callers read it as an empty
// list. The limit counts raw entries, including those that are skipped later.
const J* readList(const J& object, const char* key) {
  const J* v = field(object, key);
  if (!v || !v->is_array()) return nullptr;
  if (qsizetype(v->size()) > kMeetingMaxListLength)
    refuse(Kind::ListTooLong, keyName(key) + QStringLiteral(" has too many entries"));
  return v;
}

// `_strings`: the texts of a list, trimmed, empty ones left out.
QStringList readStrings(const J& object, const char* key) {
  QStringList out;
  const J* list = readList(object, key);
  if (!list) return out;
  for (const J& e : *list) {
    if (!e.is_string()) continue;
    // The length limit applies before trimming, so padding counts towards it. Order and duplicates
    // are kept.
    const QString t = textOf(e, key).trimmed();
    if (!t.isEmpty()) out.push_back(t);
  }
  return out;
}

// T::fromJson has three outcomes: a record is kept, an empty optional is skipped, and an error is
// thrown again so that it ends the whole read. One over-long text in a single segment therefore
// refuses the entire message, while a segment without text is merely dropped.
template <class T>
std::vector<T> readRecords(const J& object, const char* key) {
  std::vector<T> out;
  const J* list = readList(object, key);
  if (!list) return out;
  for (const J& e : *list) {
    auto r = T::fromJson(e);
    if (!r) throw Refused{r.error()};
    if (*r) out.push_back(std::move(**r));
  }
  return out;
}

// A missing key, a value of another type and an empty text all give MissingField; an over-long
// text still gives TextTooLong.
QString requiredText(const J& object, const char* key) {
  const QString t = readText(object, key);
  if (t.isEmpty())
    refuse(Kind::MissingField, keyName(key) + QStringLiteral(" must be a non-empty text"));
  return t;
}

// The array is made up front, so an empty list is written as [] and not as null.
J strings(const QStringList& list) {
  J out = J::array();
  for (const QString& s : list) out.push_back(utf8(s));
  return out;
}

template <class T>
J records(const std::vector<T>& list) {
  J out = J::array();
  for (const T& r : list) out.push_back(r.toJson());
  return out;
}

// Runs a record's reader and moves a thrown Refused to the error side of the result, apart from an
// empty optional, which means "skip this record". T has to be named by the caller, as it cannot be
// deduced from the callable.
template <class T, class F>
MeetingRead<std::optional<T>> guardedRead(F f) {
  try {
    return f();
  } catch (const Refused& r) {
    return std::unexpected(r.error);
  }
}

// The match is exact and case-sensitive, and the position in the table becomes the value of the
// enumerator. Each table must therefore list its names in the order of its enumeration, from 0 and
// without gaps: in kAnswerWire "stop" sits at 2 and gives ConsentAnswer(2).
template <class E, size_t N>
std::optional<E> byName(const std::array<const char*, N>& names, const QString& text) {
  for (size_t i = 0; i < N; ++i)
    if (text == QLatin1String(names[i])) return E(i);
  return std::nullopt;
}

constexpr std::array<const char*, 5> kStatusWire{"pending", "agreed", "declined", "stopped",
                                                 "no_transcriber"};
constexpr std::array<const char*, 4> kSourceWire{"device", "organizer", "voice_note", "expert"};
constexpr std::array<const char*, 3> kAnswerWire{"agree", "decline", "stop"};
// These names and those in kEventWire share the "expert." prefix on the wire and must stay
// distinct: readBody tries the commands first and would never reach an event of the same name.
constexpr std::array<const char*, 5> kOpWire{"invite", "floor", "mute", "dismiss", "end"};
constexpr std::array<const char*, 7> kEventWire{"joined",  "badge", "thinking", "speaking",
                                                "minutes", "left",  "error"};

}  // namespace

// ---- Enumerations ----

QString toWire(ParticipantStatus s) {
  // The value indexes the table directly, here and in the overloads below, so a new enumerator
  // needs its name added to the table at the same position.
  return QString::fromLatin1(kStatusWire[size_t(s)]);
}
QString toWire(SegmentSource s) {
  return QString::fromLatin1(kSourceWire[size_t(s)]);
}
QString toWire(ConsentAnswer a) {
  return QString::fromLatin1(kAnswerWire[size_t(a)]);
}
QString toWire(ExpertOp op) {
  return QString::fromLatin1(kOpWire[size_t(op)]);
}
QString toWire(ExpertEventType t) {
  return QString::fromLatin1(kEventWire[size_t(t)]);
}

// An unknown status becomes Pending, so a text that is not recognised never reads as Agreed.
ParticipantStatus participantStatusFromWire(const QString& text) {
  return byName<ParticipantStatus>(kStatusWire, text).value_or(ParticipantStatus::Pending);
}
ParticipantStatus participantStatusFromWire(const MeetingJson& value) {
  if (!value.is_string()) return ParticipantStatus::Pending;
  return participantStatusFromWire(QString::fromStdString(value.get_ref<const std::string&>()));
}
SegmentSource segmentSourceFromWire(const QString& text) {
  return byName<SegmentSource>(kSourceWire, text).value_or(SegmentSource::Device);
}
SegmentSource segmentSourceFromWire(const MeetingJson& value) {
  if (!value.is_string()) return SegmentSource::Device;
  return segmentSourceFromWire(QString::fromStdString(value.get_ref<const std::string&>()));
}
// Answers, commands and event types have no fallback, unlike status and source. The empty result
// lets the reader refuse the message or try the next table.
std::optional<ConsentAnswer> consentAnswerFromWire(const QString& text) {
  return byName<ConsentAnswer>(kAnswerWire, text);
}
std::optional<ExpertOp> expertOpFromWire(const QString& text) {
  return byName<ExpertOp>(kOpWire, text);
}
std::optional<ExpertEventType> expertEventTypeFromWire(const QString& text) {
  return byName<ExpertEventType>(kEventWire, text);
}

namespace {
// A missing key gets the same default as an unrecognised value.
ParticipantStatus statusAt(const J& object, const char* key) {
  const J* v = field(object, key);
  return v ? participantStatusFromWire(*v) : ParticipantStatus::Pending;
}
SegmentSource sourceAt(const J& object, const char* key) {
  const J* v = field(object, key);
  return v ? segmentSourceFromWire(*v) : SegmentSource::Device;
}
}  // namespace

// With no default case the compiler can warn when a new kind is not handled; the return after the
// switch covers values outside the enumeration.
QString meetingDecodeErrorName(MeetingDecodeError::Kind kind) {
  switch (kind) {
    case Kind::TooLarge:
      return QStringLiteral("too_large");
    case Kind::NotJson:
      return QStringLiteral("not_json");
    case Kind::TooDeep:
      return QStringLiteral("too_deep");
    case Kind::NotObject:
      return QStringLiteral("not_object");
    case Kind::NotMeeting:
      return QStringLiteral("not_meeting");
    case Kind::WrongVersion:
      return QStringLiteral("wrong_version");
    case Kind::NoMeeting:
      return QStringLiteral("no_meeting");
    case Kind::UnknownKind:
      return QStringLiteral("unknown_kind");
    case Kind::MissingField:
      return QStringLiteral("missing_field");
    case Kind::BadValue:
      return QStringLiteral("bad_value");
    case Kind::NumberOutOfRange:
      return QStringLiteral("number_out_of_range");
    case Kind::ListTooLong:
      return QStringLiteral("list_too_long");
    case Kind::TextTooLong:
      return QStringLiteral("text_too_long");
  }
  return QStringLiteral("unknown");
}

// ---- Nested records ----

MeetingJson TranscriptSegment::toJson() const {
  J j = J::object();
  j["seq"] = seq;
  j["start_ms"] = startMs;
  j["end_ms"] = endMs;
  j["text"] = utf8(text);
  j["lang"] = utf8(lang);
  return j;
}

MeetingRead<std::optional<TranscriptSegment>> TranscriptSegment::fromJson(const MeetingJson& v) {
  return guardedRead<TranscriptSegment>([&]() -> std::optional<TranscriptSegment> {
    // The empty optional drops just this record from the list that holds it; only a Refused thrown
    // inside fails the message.
    if (!v.is_object()) return std::nullopt;
    TranscriptSegment s;
    s.text = readText(v, "text").trimmed();
    if (s.text.isEmpty()) return std::nullopt;
    s.seq = readInt(v, "seq");
    s.startMs = readInt(v, "start_ms");
    // The start has to be read first, as it is the lower bound for the end: start 500 with end 200
    // gives 500 for both, so the end never lies before the start.
    s.endMs = std::max(readInt(v, "end_ms"), s.startMs);
    s.lang = readText(v, "lang");
    return s;
  });
}

MeetingJson TranscriptLine::toJson() const {
  J j = J::object();
  j["speaker"] = utf8(speaker);
  j["name"] = utf8(name);
  j["start_ms"] = startMs;
  j["end_ms"] = endMs;
  j["text"] = utf8(text);
  j["lang"] = utf8(lang);
  j["source"] = utf8(toWire(source));
  return j;
}

MeetingRead<std::optional<TranscriptLine>> TranscriptLine::fromJson(const MeetingJson& v) {
  return guardedRead<TranscriptLine>([&]() -> std::optional<TranscriptLine> {
    if (!v.is_object()) return std::nullopt;
    TranscriptLine l;
    l.speaker = readText(v, "speaker");
    l.text = readText(v, "text").trimmed();
    // A line needs both a speaker and some text besides white space, so either one missing drops
    // it.
    if (l.speaker.isEmpty() || l.text.isEmpty()) return std::nullopt;
    l.name = readText(v, "name");
    // The speaker id stands in for a missing name, so a line that was read has a non-empty name.
    if (l.name.isEmpty()) l.name = l.speaker;
    l.startMs = readInt(v, "start_ms");
    l.endMs = readInt(v, "end_ms");
    l.lang = readText(v, "lang");
    l.source = sourceAt(v, "source");
    return l;
  });
}

MeetingJson MeetingParticipant::toJson() const {
  J j = J::object();
  j["user"] = utf8(user);
  j["name"] = utf8(name);
  j["status"] = utf8(toWire(status));
  return j;
}

// Only the user id is essential. A missing name is filled with that id, and a missing or unknown
// status reads as Pending.
MeetingRead<std::optional<MeetingParticipant>> MeetingParticipant::fromJson(const MeetingJson& v) {
  return guardedRead<MeetingParticipant>([&]() -> std::optional<MeetingParticipant> {
    if (!v.is_object()) return std::nullopt;
    MeetingParticipant p;
    p.user = readText(v, "user");
    if (p.user.isEmpty()) return std::nullopt;
    p.name = readText(v, "name");
    if (p.name.isEmpty()) p.name = p.user;
    p.status = statusAt(v, "status");
    return p;
  });
}

MeetingJson ActionItem::toJson() const {
  J j = J::object();
  j["who"] = utf8(who);
  j["what"] = utf8(what);
  j["due"] = utf8(due);
  return j;
}

// Only the task text is essential; the person and the due text may stay empty. The due value is
// kept as free text and is not parsed as a date.
MeetingRead<std::optional<ActionItem>> ActionItem::fromJson(const MeetingJson& v) {
  return guardedRead<ActionItem>([&]() -> std::optional<ActionItem> {
    if (!v.is_object()) return std::nullopt;
    ActionItem a;
    a.what = readText(v, "what").trimmed();
    if (a.what.isEmpty()) return std::nullopt;
    a.who = readText(v, "who").trimmed();
    a.due = readText(v, "due").trimmed();
    return a;
  });
}

MeetingJson ExpertSource::toJson() const {
  J j = J::object();
  j["title"] = utf8(title);
  j["url"] = utf8(url);
  return j;
}

MeetingRead<std::optional<ExpertSource>> ExpertSource::fromJson(const MeetingJson& v) {
  // The whole value: \z, as "$" would also match before a final line feed.
  static const QRegularExpression web(QStringLiteral("\\Ahttps?://\\S+\\z"),
                                      QRegularExpression::UseUnicodePropertiesOption);
  return guardedRead<ExpertSource>([&]() -> std::optional<ExpertSource> {
    if (!v.is_object()) return std::nullopt;
    ExpertSource s;
    s.url = readText(v, "url");
    if (!web.match(s.url).hasMatch()) return std::nullopt;
    s.title = readText(v, "title");
    if (s.title.isEmpty()) s.title = s.url;
    return s;
  });
}

// The reading side is in readPart, which must be kept in step with these keys.
MeetingJson TranscriptSpeaker::toJson() const {
  J j = J::object();
  j["user"] = utf8(user);
  j["name"] = utf8(name);
  j["device"] = device;
  return j;
}

// Read back in readCommand. An empty gender is left out, and a missing key reads as empty text, so
// the round trip gives the same value.
MeetingJson ExpertCustom::toJson() const {
  J j = J::object();
  j["name"] = utf8(name);
  j["description"] = utf8(description);
  if (!gender.isEmpty()) j["gender"] = utf8(gender);
  return j;
}

// ---- The envelope ----

MeetingJson MeetingMessage::toJson() const {
  J j = J::object();
  // readBody checks these four keys before it looks at anything else, and it accepts only the
  // version written here.
  j["orlind"] = "meeting";
  j["v"] = 1;
  j["kind"] = utf8(kind());
  j["meeting"] = utf8(meeting);
  // The body is held in a variable because items() refers to it while the loop runs. Its keys are
  // copied after the envelope and would replace one of the same name, so a body must not use
  // orlind, v, kind or meeting.
  const J b = body();
  for (const auto& [key, value] : b.items()) j[key] = value;
  return j;
}

// Writes compact JSON without line breaks. Invalid UTF-8 in a text is replaced, where the
// library's default setting would throw.
QByteArray MeetingMessage::encodeUtf8() const {
  return QByteArray::fromStdString(toJson().dump(-1, ' ', false, J::error_handler_t::replace));
}

QString MeetingMessage::encode() const {
  return QString::fromUtf8(encodeUtf8());
}

// Kind consent.ask, meeting "a/b" and counter 3 give orlind-meeting-consent-ask-ab-3.json.
// Dropping characters can make two meeting ids share a name, so the full id has to be taken from
// the JSON.
QString MeetingMessage::fileName(std::optional<qint64> counter) const {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
  QString name = QStringLiteral("orlind-meeting-") +
                 kind().replace(QLatin1Char('.'), QLatin1Char('-')) + QLatin1Char('-') +
                 QString(meeting).remove(unsafe);
  if (counter) name += QLatin1Char('-') + QString::number(*counter);
  return name + QStringLiteral(".json");
}

// Looks only at the start and the end of the name, and a missing name gives false. Whether the
// content is a meeting message is decided by decoding it.
bool isMeetingFileName(const std::optional<QString>& name) {
  return name && name->startsWith(QLatin1String("orlind-meeting-")) &&
         name->endsWith(QLatin1String(".json"));
}

// ---- Kinds: writing ----

QString ConsentAsk::kind() const {
  return QStringLiteral("consent.ask");
}
// Empty texts and lists are written too, so these keys are present in each request; readAsk
// insists only on the organizer.
MeetingJson ConsentAsk::body() const {
  J j = J::object();
  j["organizer"] = utf8(organizer);
  j["chat"] = utf8(chat);
  j["title"] = utf8(title);
  j["participants"] = strings(participants);
  j["features"] = strings(features);
  j["language"] = utf8(language);
  j["retention_days"] = retentionDays;
  j["at_ms"] = atMs;
  return j;
}

QString ConsentReply::kind() const {
  return QStringLiteral("consent.answer");
}
MeetingJson ConsentReply::body() const {
  J j = J::object();
  j["user"] = utf8(user);
  j["answer"] = utf8(toWire(answer));
  j["at_ms"] = atMs;
  return j;
}

QString TranscriptPart::kind() const {
  return QStringLiteral("transcript.part");
}
// The final flag is written as a JSON boolean, the only form that readPart takes for true.
MeetingJson TranscriptPart::body() const {
  J j = J::object();
  j["speaker"] = speaker.toJson();
  j["source"] = utf8(toWire(source));
  j["part"] = part;
  j["final"] = isFinal;
  j["segments"] = records(segments);
  return j;
}

QString MeetingTranscript::kind() const {
  return QStringLiteral("transcript");
}
// Participants and segments are written in the order of their vectors. Neither this nor
// readTranscript sorts by time, so the order is up to whoever fills them.
MeetingJson MeetingTranscript::body() const {
  J j = J::object();
  j["title"] = utf8(title);
  j["chat"] = utf8(chat);
  j["organizer"] = utf8(organizer);
  j["started_at_ms"] = startedAtMs;
  j["ended_at_ms"] = endedAtMs;
  j["language"] = utf8(language);
  j["participants"] = records(participants);
  j["missing"] = strings(missing);
  j["segments"] = records(segments);
  return j;
}

// Looks only at the four content lists, so a summary with just a title, a language or a maker
// counts as empty.
bool MeetingSummary::isEmpty() const {
  return topics.isEmpty() && decisions.isEmpty() && actions.empty() && openQuestions.isEmpty();
}
QString MeetingSummary::kind() const {
  return QStringLiteral("summary");
}
MeetingJson MeetingSummary::body() const {
  J j = J::object();
  j["language"] = utf8(language);
  j["title"] = utf8(title);
  j["topics"] = strings(topics);
  j["decisions"] = strings(decisions);
  j["actions"] = records(actions);
  j["open_questions"] = strings(openQuestions);
  j["made_by"] = utf8(madeBy);
  return j;
}

QString TranscriptLive::kind() const {
  return QStringLiteral("transcript.live");
}
MeetingJson TranscriptLive::body() const {
  J j = J::object();
  j["host"] = utf8(host);
  j["title"] = utf8(title);
  j["lines"] = records(lines);
  return j;
}

// The operation travels in the kind and not in the body: Mute gives "expert.mute", and readBody
// cuts the prefix off to get it back.
QString ExpertCommand::kind() const {
  return QStringLiteral("expert.") + toWire(op);
}
// Fields that are empty or do not belong to the operation are left out. The via text goes only
// with Floor and the muted flag only with Mute; readCommand fills in its defaults where they are
// missing.
MeetingJson ExpertCommand::body() const {
  J j = J::object();
  if (!role.isEmpty()) j["role"] = utf8(role);
  if (!host.isEmpty()) j["host"] = utf8(host);
  if (op == ExpertOp::Floor) j["via"] = utf8(via);
  if (!question.isEmpty()) j["question"] = utf8(question);
  if (op == ExpertOp::Mute) j["muted"] = muted;
  // The name decides whether the custom expert is written, so a description or gender without a
  // name is not sent.
  if (!custom.name.isEmpty()) j["custom"] = custom.toJson();
  return j;
}

QString ExpertEvent::kind() const {
  return QStringLiteral("expert.") + toWire(type);
}
MeetingJson ExpertEvent::body() const {
  J j = J::object();
  // Written even when empty, since an Error event may have no role; readEvent refuses the other
  // types without one.
  j["role"] = utf8(role);
  if (!names.empty()) {
    J n = J::object();
    // Languages become the keys of one object, so a language listed twice keeps only its last
    // name.
    for (const auto& [lang, name] : names) n[utf8(lang)] = utf8(name);
    j["names"] = n;
  }
  if (!emoji.isEmpty()) j["emoji"] = utf8(emoji);
  if (!gender.isEmpty()) j["gender"] = utf8(gender);
  if (type == ExpertEventType::Joined) j["disclaimer"] = disclaimer;
  // A badge carries both numbers even when they are zero. The other types leave them out, and they
  // read back as 0.
  if (type == ExpertEventType::Badge) {
    j["count"] = count;
    j["seq"] = seq;
  }
  if (!text.isEmpty()) j["text"] = utf8(text);
  if (!lang.isEmpty()) j["lang"] = utf8(lang);
  if (!via.isEmpty()) j["via"] = utf8(via);
  if (!sources.empty()) j["sources"] = records(sources);
  if (!points.isEmpty()) j["points"] = strings(points);
  if (!reason.isEmpty()) j["reason"] = utf8(reason);
  return j;
}

// ---- Kinds: reading ----

namespace {

using Message = std::shared_ptr<const MeetingMessage>;

// Like the readers that follow, it gets an object whose envelope readBody has already checked,
// together with the meeting id. The organizer is the only further field that must be present.
Message readAsk(const J& j, const QString& meeting) {
  auto m = std::make_shared<ConsentAsk>();
  m->meeting = meeting;
  m->organizer = requiredText(j, "organizer");
  m->chat = readText(j, "chat");
  m->title = readText(j, "title");
  m->participants = readStrings(j, "participants");
  m->features = readStrings(j, "features");
  m->language = readText(j, "language");
  m->retentionDays = readInt(j, "retention_days");
  m->atMs = readInt(j, "at_ms");
  return m;
}

Message readReply(const J& j, const QString& meeting) {
  auto m = std::make_shared<ConsentReply>();
  m->meeting = meeting;
  m->user = requiredText(j, "user");
  const J* a = field(j, "answer");
  // A missing answer and an unknown one give different errors: a number here is MissingField,
  // while the text "yes" is BadValue. No default is used, so an unreadable answer is never taken
  // for an agreement.
  if (!a || !a->is_string()) refuse(Kind::MissingField, QStringLiteral("answer must be a text"));
  const auto answer = consentAnswerFromWire(textOf(*a, "answer"));
  if (!answer) refuse(Kind::BadValue, QStringLiteral("answer is not agree, decline or stop"));
  m->answer = *answer;
  m->atMs = readInt(j, "at_ms");
  return m;
}

Message readPart(const J& j, const QString& meeting) {
  auto m = std::make_shared<TranscriptPart>();
  m->meeting = meeting;
  // The object is checked before its fields, so a missing speaker is reported as such and not as a
  // missing user.
  const J* speaker = field(j, "speaker");
  if (!speaker || !speaker->is_object())
    refuse(Kind::MissingField, QStringLiteral("speaker must be an object"));
  m->speaker.user = requiredText(*speaker, "user");
  m->speaker.name = readText(*speaker, "name");
  m->speaker.device = readInt(*speaker, "device");
  m->source = sourceAt(j, "source");
  m->part = readInt(j, "part");
  const J* fin = field(j, "final");
  // Only the JSON value true marks the final part; a missing key, the number 1 or the text "true"
  // reads as false.
  m->isFinal = fin && fin->is_boolean() && fin->get<bool>();
  m->segments = readRecords<TranscriptSegment>(j, "segments");
  return m;
}

// Nothing beyond the envelope is required, so a bare transcript is accepted with empty texts, zero
// times and empty lists.
Message readTranscript(const J& j, const QString& meeting) {
  auto m = std::make_shared<MeetingTranscript>();
  m->meeting = meeting;
  m->title = readText(j, "title");
  m->chat = readText(j, "chat");
  m->organizer = readText(j, "organizer");
  m->startedAtMs = readInt(j, "started_at_ms");
  m->endedAtMs = readInt(j, "ended_at_ms");
  m->language = readText(j, "language");
  m->participants = readRecords<MeetingParticipant>(j, "participants");
  m->missing = readStrings(j, "missing");
  m->segments = readRecords<TranscriptLine>(j, "segments");
  return m;
}

// Also accepts a bare envelope; isEmpty tells such a summary from one with content.
Message readSummary(const J& j, const QString& meeting) {
  auto m = std::make_shared<MeetingSummary>();
  m->meeting = meeting;
  m->language = readText(j, "language");
  m->title = readText(j, "title");
  m->topics = readStrings(j, "topics");
  m->decisions = readStrings(j, "decisions");
  m->actions = readRecords<ActionItem>(j, "actions");
  m->openQuestions = readStrings(j, "open_questions");
  m->madeBy = readText(j, "made_by");
  return m;
}

// Live lines use the same record as the full transcript, so a line without speaker or text is
// dropped here too.
Message readLive(const J& j, const QString& meeting) {
  auto m = std::make_shared<TranscriptLive>();
  m->meeting = meeting;
  m->host = readText(j, "host");
  m->title = readText(j, "title");
  m->lines = readRecords<TranscriptLine>(j, "lines");
  return m;
}

// The fields are read whatever the operation is. A muted flag on a floor command is therefore kept
// in the object, though body() would not write it again.
Message readCommand(const J& j, const QString& meeting, ExpertOp op) {
  auto m = std::make_shared<ExpertCommand>();
  m->meeting = meeting;
  m->op = op;
  m->role = readText(j, "role");
  m->host = readText(j, "host");
  m->via = readText(j, "via");
  if (m->via.isEmpty()) m->via = QStringLiteral("button");
  m->question = readText(j, "question");
  const J* muted = field(j, "muted");
  // Only an explicit false unmutes; a missing key, null or a value of another type gives true.
  m->muted = !(muted && muted->is_boolean() && !muted->get<bool>());
  const J* custom = field(j, "custom");
  // A custom value that is not an object is ignored and leaves the three texts empty.
  if (custom && custom->is_object()) {
    m->custom.name = readText(*custom, "name");
    m->custom.description = readText(*custom, "description");
    m->custom.gender = readText(*custom, "gender");
  }
  return m;
}

// The caller must have checked that this is an object. Entries whose value is not a text are
// skipped, but they still count towards the entry limit. Language keys obey the same length limit
// as the names, and the key passed in serves only for the error message.
ExpertNames readNames(const J& object, const char* key) {
  ExpertNames out;
  if (qsizetype(object.size()) > kMeetingMaxListLength)
    refuse(Kind::ListTooLong, keyName(key) + QStringLiteral(" has too many entries"));
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().is_string()) continue;
    const QString lang = QString::fromStdString(it.key());
    if (lang.size() > kMeetingMaxTextLength)
      refuse(Kind::TextTooLong, keyName(key) + QStringLiteral(" is too long"));
    out.emplace_back(lang, textOf(it.value(), key));
  }
  return out;
}

Message readEvent(const J& j, const QString& meeting, ExpertEventType type) {
  auto m = std::make_shared<ExpertEvent>();
  m->meeting = meeting;
  m->type = type;
  const J* role = field(j, "role");
  // The role may be a plain id or an object with id, name and emoji. body() writes the plain form;
  // the object form also supplies the fallbacks for names and emoji below.
  const bool roleObject = role && role->is_object();
  if (role && role->is_string()) m->role = textOf(*role, "role");
  if (roleObject) m->role = readText(*role, "id");
  // An Error event may come without a role. For the other types an empty id is refused just like a
  // missing one.
  if (m->role.isEmpty() && type != ExpertEventType::Error)
    refuse(Kind::MissingField, QStringLiteral("role must name the expert"));
  const J* names = field(j, "names");
  const J* roleNames = roleObject ? field(*role, "name") : nullptr;
  // A names object at the top level wins even when it is empty; role.name is used only when names
  // is missing or of another type.
  if (names && names->is_object())
    m->names = readNames(*names, "names");
  else if (roleNames && roleNames->is_object())
    m->names = readNames(*roleNames, "role.name");
  m->emoji = readText(j, "emoji");
  // The emoji of the role fills in only when the top level has none. Gender has no such fallback.
  if (m->emoji.isEmpty() && roleObject) m->emoji = readText(*role, "emoji");
  m->gender = readText(j, "gender");
  const J* disclaimer = field(j, "disclaimer");
  // Either true or a non-empty text sets the flag; the text itself is not kept.
  m->disclaimer = disclaimer &&
                  ((disclaimer->is_boolean() && disclaimer->get<bool>()) ||
                   (disclaimer->is_string() && !disclaimer->get_ref<const std::string&>().empty()));
  m->count = readInt(j, "count");
  m->seq = readInt(j, "seq");
  m->text = readText(j, "text").trimmed();
  m->lang = readText(j, "lang");
  m->via = readText(j, "via");
  m->sources = readRecords<ExpertSource>(j, "sources");
  m->points = readStrings(j, "points");
  m->reason = readText(j, "reason");
  return m;
}

// The first failed check is the one reported, in the order marker, version, meeting id, kind. A
// foreign JSON object thus gives NotMeeting, whatever else it lacks.
Message readBody(const J& j) {
  const J* orlind = field(j, "orlind");
  if (!orlind || !orlind->is_string() || orlind->get_ref<const std::string&>() != "meeting")
    refuse(Kind::NotMeeting, QStringLiteral("orlind is not \"meeting\""));
  // readInt drops fractions, so 1.0 passes as well, while a missing version or the text "1" reads
  // as 0 and is refused.
  if (readInt(j, "v") != 1) refuse(Kind::WrongVersion, QStringLiteral("v is not 1"));
  const QString meeting = readText(j, "meeting");
  if (meeting.isEmpty())
    refuse(Kind::NoMeeting, QStringLiteral("meeting must be a non-empty text"));
  const QString kind = readText(j, "kind");
  if (kind == QLatin1String("consent.ask")) return readAsk(j, meeting);
  if (kind == QLatin1String("consent.answer")) return readReply(j, meeting);
  if (kind == QLatin1String("transcript.part")) return readPart(j, meeting);
  if (kind == QLatin1String("transcript")) return readTranscript(j, meeting);
  if (kind == QLatin1String("summary")) return readSummary(j, meeting);
  if (kind == QLatin1String("transcript.live")) return readLive(j, meeting);
  if (kind.startsWith(QLatin1String("expert."))) {
    // Seven is the length of "expert.". From "expert.mute" this leaves "mute", a command;
    // "expert.badge" leaves "badge", which is no command and is then found among the events. A
    // name in neither table falls through to UnknownKind.
    const QString rest = kind.mid(7);
    if (const auto op = expertOpFromWire(rest)) return readCommand(j, meeting, *op);
    if (const auto type = expertEventTypeFromWire(rest)) return readEvent(j, meeting, *type);
  }
  refuse(Kind::UnknownKind, QStringLiteral("unknown kind"));
}

// Thrown by the parse callback to stop at the first level past the limit. As a type of its own it
// cannot be mistaken for one of the library's exceptions.
struct TooDeepTag {};

}  // namespace

MeetingRead<std::shared_ptr<const MeetingMessage>> MeetingMessage::decodeUtf8(
    const QByteArray& bytes) {
  // Checked before parsing, so an oversized file costs no parsing work. A file of exactly the
  // limit is accepted.
  if (bytes.size() > kMeetingFileMaxBytes)
    return std::unexpected(MeetingDecodeError{Kind::TooLarge, QStringLiteral("file is too large")});
  J j;
  try {
    // The callback is there to watch the depth; returning true keeps each element. Stopping during
    // the parse means that no deeply nested value is built first.
    j = J::parse(bytes.cbegin(), bytes.cend(), [](int depth, J::parse_event_t, J&) {
      if (depth > kMeetingMaxDepth) throw TooDeepTag{};
      return true;
    });
  } catch (const TooDeepTag&) {
    return std::unexpected(MeetingDecodeError{Kind::TooDeep, QStringLiteral("nested too deeply")});
  } catch (const J::out_of_range& e) {
    // The parser itself refuses a number too large for a double, such as 1e400.
    return std::unexpected(MeetingDecodeError{e.id == 406 ? Kind::NumberOutOfRange : Kind::NotJson,
                                              QStringLiteral("number out of range")});
  } catch (const J::exception& e) {
    return std::unexpected(MeetingDecodeError{
        Kind::NotJson,
        QStringLiteral("not JSON (error ") + QString::number(e.id) + QLatin1Char(')')});
  }
  // A list or a bare number is valid JSON too, but it has no fields to read.
  if (!j.is_object())
    return std::unexpected(MeetingDecodeError{Kind::NotObject, QStringLiteral("not an object")});
  try {
    // Catches refusals from the message readers and, through readRecords, from nested records. A
    // half-filled message is freed on the way out, so callers get either a complete message or an
    // error.
    return readBody(j);
  } catch (const Refused& r) {
    return std::unexpected(r.error);
  }
}

// The size limit applies to the converted bytes and not to the length of the text: a letter such
// as é counts as two.
MeetingRead<std::shared_ptr<const MeetingMessage>> MeetingMessage::decode(const QString& text) {
  return decodeUtf8(text.toUtf8());
}

}  // namespace orlind::app
