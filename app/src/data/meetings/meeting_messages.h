#pragma once

// The meeting assistant's messages between devices. Each one travels as a small
// JSON file sent as an ordinary file attachment: a common envelope ("orlind",
// "v", "kind", "meeting") followed by the body of its kind.
//
// Writing is exact (keys in their fixed order, see toJson). Reading is lenient
// field by field (a wrong type takes the field's default, a bad list entry is
// skipped) but strict where a message cannot stand without a field: such a
// message, and every file that is no meeting message of this version, is
// refused by `decode` with a MeetingDecodeError that says why. Every input is
// bounded (file size, nesting, list lengths, text sizes; see the limits below).
//
// Records are plain values; once a message is built it is shared as const.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace orlind::app {

using MeetingJson = nlohmann::ordered_json;

inline constexpr auto kMeetingMediaType = "application/vnd.orlind.meeting+json";

// Limits of what `decode` reads: anything larger is refused, never cut.
inline constexpr qsizetype kMeetingFileMaxBytes = 4 * 1024 * 1024;
inline constexpr int kMeetingMaxDepth = 16;
inline constexpr qsizetype kMeetingMaxListLength = 10'000;
inline constexpr qsizetype kMeetingMaxTextLength = 64 * 1024;  // UTF-16 units

// ---- Enumerations and their wire texts ----

enum class ParticipantStatus { Pending, Agreed, Declined, Stopped, NoTranscriber };
enum class SegmentSource { Device, Organizer, VoiceNote, Expert };
enum class ConsentAnswer { Agree, Decline, Stop };
enum class ExpertOp { Invite, Floor, Mute, Dismiss, End };
enum class ExpertEventType { Joined, Badge, Thinking, Speaking, Minutes, Left, Error };

QString toWire(ParticipantStatus s);
QString toWire(SegmentSource s);
QString toWire(ConsentAnswer a);
QString toWire(ExpertOp op);
QString toWire(ExpertEventType t);

// Never fail: an unknown value, a missing key or a non-text gives Pending / Device.
ParticipantStatus participantStatusFromWire(const MeetingJson& value);
ParticipantStatus participantStatusFromWire(const QString& text);
SegmentSource segmentSourceFromWire(const MeetingJson& value);
SegmentSource segmentSourceFromWire(const QString& text);
// Exact names only ("agree", not "Agree"); anything else has no member.
std::optional<ConsentAnswer> consentAnswerFromWire(const QString& text);
std::optional<ExpertOp> expertOpFromWire(const QString& text);
std::optional<ExpertEventType> expertEventTypeFromWire(const QString& text);

// ---- Why a file was refused ----

struct MeetingDecodeError {
  enum class Kind {
    TooLarge,          // the file is over kMeetingFileMaxBytes
    NotJson,           // not valid UTF-8 JSON
    TooDeep,           // nested deeper than kMeetingMaxDepth
    NotObject,         // the top value is no object
    NotMeeting,        // "orlind" is not "meeting"
    WrongVersion,      // "v" is not 1
    NoMeeting,         // "meeting" is missing, empty or not a text
    UnknownKind,       // "kind" is missing or names no kind this version knows
    MissingField,      // a field the kind cannot do without is missing, empty or of the wrong type
    BadValue,          // a field holds a value outside its table (a consent answer)
    NumberOutOfRange,  // a number that reads as infinite
    ListTooLong,       // a list over kMeetingMaxListLength entries
    TextTooLong        // a text over kMeetingMaxTextLength
  };
  Kind kind = Kind::NotJson;
  QString message;  // plain words for the log, naming the field; never the file's content
};

QString meetingDecodeErrorName(MeetingDecodeError::Kind kind);

template <class T>
using MeetingRead = std::expected<T, MeetingDecodeError>;

// ---- Nested records ----
// Each `fromJson` gives none for an entry that fails its rule (the caller skips
// it) and an error only for a limit or an infinite number, which refuses the file.

struct TranscriptSegment {
  qint64 seq = 0;
  qint64 startMs = 0;
  qint64 endMs = 0;  // never below startMs once read
  QString text;      // trimmed, non-empty once read
  QString lang;

  MeetingJson toJson() const;
  static MeetingRead<std::optional<TranscriptSegment>> fromJson(const MeetingJson& value);
  bool operator==(const TranscriptSegment&) const = default;
};

// One line of an assembled transcript. "speaker" is a user identifier, or
// "expert:" + role for an AI expert.
struct TranscriptLine {
  QString speaker;
  QString name;  // the speaker when missing or empty
  qint64 startMs = 0;
  qint64 endMs = 0;
  QString text;
  QString lang;
  SegmentSource source = SegmentSource::Device;

  MeetingJson toJson() const;
  static MeetingRead<std::optional<TranscriptLine>> fromJson(const MeetingJson& value);
  bool operator==(const TranscriptLine&) const = default;
};

struct MeetingParticipant {
  QString user;
  QString name;  // the user when missing or empty
  ParticipantStatus status = ParticipantStatus::Pending;

  MeetingJson toJson() const;
  static MeetingRead<std::optional<MeetingParticipant>> fromJson(const MeetingJson& value);
  bool operator==(const MeetingParticipant&) const = default;
};

struct ActionItem {
  QString who;
  QString what;
  QString due;

  MeetingJson toJson() const;
  static MeetingRead<std::optional<ActionItem>> fromJson(const MeetingJson& value);
  bool operator==(const ActionItem&) const = default;
};

struct ExpertSource {
  QString title;  // the url when missing or empty
  QString url;    // "http://" or "https://" and no white space

  MeetingJson toJson() const;
  static MeetingRead<std::optional<ExpertSource>> fromJson(const MeetingJson& value);
  bool operator==(const ExpertSource&) const = default;
};

// The speaker of a transcript part.
struct TranscriptSpeaker {
  QString user;
  QString name;
  qint64 device = 0;

  MeetingJson toJson() const;
  bool operator==(const TranscriptSpeaker&) const = default;
};

// A custom expert's description in an invite.
struct ExpertCustom {
  QString name;
  QString description;
  QString gender;

  MeetingJson toJson() const;
  bool operator==(const ExpertCustom&) const = default;
};

// Display names of an expert by language code, in the order they came.
using ExpertNames = std::vector<std::pair<QString, QString>>;

// ---- The messages ----

class MeetingMessage {
 public:
  virtual ~MeetingMessage() = default;

  QString meeting;  // the group call's identifier in hexadecimal

  // "consent.ask", ..., "expert." + operation or event type.
  virtual QString kind() const = 0;
  // The kind's keys in their order, nested records as objects, enumerations as wire texts.
  virtual MeetingJson body() const = 0;
  // The envelope's four keys, then the body's.
  MeetingJson toJson() const;
  // toJson as compact JSON text; the file holds it in UTF-8.
  QString encode() const;
  QByteArray encodeUtf8() const;
  // "orlind-meeting-" + kind with "." as "-" + "-" + meeting (only A-Z a-z 0-9 _ -)
  // + ("-" + counter) + ".json".
  QString fileName(std::optional<qint64> counter = std::nullopt) const;

  // Reads a meeting file. Every refusal says why; the caller logs and drops it.
  static MeetingRead<std::shared_ptr<const MeetingMessage>> decode(const QString& text);
  static MeetingRead<std::shared_ptr<const MeetingMessage>> decodeUtf8(const QByteArray& utf8);

  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(this);
  }

 protected:
  MeetingMessage() = default;
  MeetingMessage(const MeetingMessage&) = default;
  MeetingMessage& operator=(const MeetingMessage&) = default;

 public:
  // The envelope's part of the kinds' comparisons (the meeting only): compare kinds as kinds.
  bool operator==(const MeetingMessage&) const = default;
};

// The organizer asks everyone else in the call for consent (into the group chat).
class ConsentAsk final : public MeetingMessage {
 public:
  QString organizer;  // required
  QString chat;
  QString title;
  QStringList participants;
  QStringList features{QStringLiteral("secretary")};
  QString language;
  qint64 retentionDays = 30;
  qint64 atMs = 0;

  // The feature an organizer lists when a bot of its own makes a summary of the transcript.
  static inline const QString kSummaryFeature = QStringLiteral("summary");
  bool summarised() const { return features.contains(kSummaryFeature); }

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const ConsentAsk&) const = default;
};

// A participant's answer (into the one-to-one chat with the organizer).
class ConsentReply final : public MeetingMessage {
 public:
  QString user;  // required
  ConsentAnswer answer = ConsentAnswer::Agree;
  qint64 atMs = 0;

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const ConsentReply&) const = default;
};

// A participant's numbered part of their own speech.
class TranscriptPart final : public MeetingMessage {
 public:
  TranscriptSpeaker speaker;  // speaker.user required
  SegmentSource source = SegmentSource::Device;
  qint64 part = 0;
  bool isFinal = false;  // "final"
  std::vector<TranscriptSegment> segments;

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const TranscriptPart&) const = default;
};

// The assembled transcript (into the organizer's bot chat).
class MeetingTranscript final : public MeetingMessage {
 public:
  QString title;
  QString chat;
  QString organizer;
  qint64 startedAtMs = 0;
  qint64 endedAtMs = 0;
  QString language;
  std::vector<MeetingParticipant> participants;
  QStringList missing;
  std::vector<TranscriptLine> segments;

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const MeetingTranscript&) const = default;
};

// The agent bot's summary of a transcript.
class MeetingSummary final : public MeetingMessage {
 public:
  QString language;
  QString title;
  QStringList topics;
  QStringList decisions;
  std::vector<ActionItem> actions;
  QStringList openQuestions;  // "open_questions"
  QString madeBy;             // "made_by"

  // Topics, decisions, actions and open questions all empty.
  bool isEmpty() const;
  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const MeetingSummary&) const = default;
};

// Live transcript lines for the AI experts.
class TranscriptLive final : public MeetingMessage {
 public:
  QString host;
  QString title;
  std::vector<TranscriptLine> lines;

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const TranscriptLive&) const = default;
};

// A command to the AI experts. Keys are written only when they carry something:
// "via" only for floor, "muted" only for mute, "custom" only with a custom name.
class ExpertCommand final : public MeetingMessage {
 public:
  ExpertOp op = ExpertOp::Invite;
  QString role;
  QString host;
  QString via = QStringLiteral("button");
  QString question;
  bool muted = true;
  ExpertCustom custom;

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const ExpertCommand&) const = default;
};

// An event of an AI expert. "role" is always written; the others when not empty
// ("disclaimer" only for joined, "count" and "seq" only for badge).
class ExpertEvent final : public MeetingMessage {
 public:
  ExpertEventType type = ExpertEventType::Joined;
  QString role;  // required except for error
  ExpertNames names;
  QString emoji;
  QString gender;
  bool disclaimer = false;
  qint64 count = 0;
  qint64 seq = 0;
  QString text;
  QString lang;
  QString via;
  std::vector<ExpertSource> sources;
  QStringList points;
  QString reason;

  QString kind() const override;
  MeetingJson body() const override;
  bool operator==(const ExpertEvent&) const = default;
};

// Present, begins with "orlind-meeting-" and ends with ".json" (case-sensitive).
bool isMeetingFileName(const std::optional<QString>& name);

}  // namespace orlind::app
