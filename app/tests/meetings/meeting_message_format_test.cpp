// Meeting message files: every kind written and read back whole, the exact bytes of
// the envelope, the lenient readers' defaults, and hostile or malformed files, each
// refused with the reason of its own.

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "data/meetings/meeting_messages.h"
#include "data/meetings/meeting_post.h"

namespace orlind::app {
namespace {

using Kind = MeetingDecodeError::Kind;
using Msg = std::shared_ptr<const MeetingMessage>;

// Hands back a pointer to a mutable message so that the caller can fill in the fields; it turns
// into a pointer to const when it is pushed into the list of Msg.
template <class T>
std::shared_ptr<T> make(const QString& meeting = QStringLiteral("ab12")) {
  auto m = std::make_shared<T>();
  m->meeting = meeting;
  return m;
}

// Samples for the round trip. Expert commands and events appear several times because their
// operations and types use different fields. A new kind of message needs a sample here and a line
// in same().
std::vector<Msg> everyKind() {
  std::vector<Msg> out;
  auto ask = make<ConsentAsk>();
  ask->organizer = "u-org";
  ask->chat = "g-1";
  ask->participants = {"u-b", "u-c"};
  ask->language = "de";
  // Too large for 32 bits, and the odd milliseconds at the end would be lost if the time were cut
  // to seconds.
  ask->atMs = 1'800'000'000'123;
  out.push_back(ask);

  auto reply = make<ConsentReply>();
  reply->user = "u-b";
  reply->answer = ConsentAnswer::Decline;
  reply->atMs = 42;
  out.push_back(reply);

  auto part = make<TranscriptPart>();
  part->speaker = {"u-b", "Bea", 0};
  part->source = SegmentSource::VoiceNote;
  part->part = 3;
  part->isFinal = true;
  // The second segment has no language, so an empty optional text has to survive the trip as well.
  part->segments = {{1, 100, 900, "Hallo zusammen", "de"}, {2, 1000, 1500, "ok", ""}};
  out.push_back(part);

  auto transcript = make<MeetingTranscript>();
  transcript->chat = "g-1";
  transcript->organizer = "u-org";
  transcript->startedAtMs = 10;
  transcript->endedAtMs = 20;
  transcript->language = "en";
  transcript->participants = {{"u-org", "Olga", ParticipantStatus::Agreed},
                              {"u-c", "Cem", ParticipantStatus::NoTranscriber}};
  transcript->missing = {"u-c"};
  // The second line is spoken by an expert who is not in the participant list, so reading must not
  // tie speakers to participants.
  transcript->segments = {
      {"u-org", "Olga", 0, 5, "Welcome", "en", SegmentSource::Organizer},
      {"expert:lawyer", "Lawyer", 6, 9, "It depends", "en", SegmentSource::Expert}};
  out.push_back(transcript);

  auto summary = make<MeetingSummary>();
  summary->language = "en";
  summary->title = "Budget";
  summary->topics = {"money"};
  summary->decisions = {"spend less"};
  summary->actions = {{"Olga", "write it down", "Friday"}};
  summary->openQuestions = {"when?"};
  summary->madeBy = "bot";
  out.push_back(summary);

  auto live = make<TranscriptLive>();
  live->host = "u-org";
  live->lines = {{"u-b", "Bea", 1, 2, "Yes", "en", SegmentSource::Device}};
  out.push_back(live);

  auto invite = make<ExpertCommand>();
  invite->op = ExpertOp::Invite;
  invite->role = "custom";
  invite->host = "u-org";
  invite->question = "What now?";
  invite->custom = {"Max", "A tax adviser", "male"};
  out.push_back(invite);

  auto floor = make<ExpertCommand>();
  floor->op = ExpertOp::Floor;
  floor->role = "lawyer";
  floor->via = "voice";
  out.push_back(floor);

  auto mute = make<ExpertCommand>();
  mute->op = ExpertOp::Mute;
  mute->role = "lawyer";
  // Set to false on purpose: the reader takes a missing flag as muted, so an unmute survives only
  // if false is really written.
  mute->muted = false;
  out.push_back(mute);

  auto joined = make<ExpertEvent>();
  joined->type = ExpertEventType::Joined;
  joined->role = "lawyer";
  // The umlaut takes the round trip through a name table, not just through a plain text field.
  joined->names = {{"en", "Lawyer"}, {"de", "Anwältin"}};
  joined->emoji = "\u2696";
  joined->gender = "female";
  joined->disclaimer = true;
  out.push_back(joined);

  auto badge = make<ExpertEvent>();
  badge->type = ExpertEventType::Badge;
  badge->role = "lawyer";
  badge->count = 2;
  badge->seq = 7;
  out.push_back(badge);

  auto speaking = make<ExpertEvent>();
  speaking->type = ExpertEventType::Speaking;
  speaking->role = "lawyer";
  speaking->text = "Read the contract.";
  speaking->lang = "en";
  speaking->via = "floor";
  speaking->sources = {{"Code", "https://example.org/code"}};
  speaking->points = {"one", "two"};
  out.push_back(speaking);

  auto error = make<ExpertEvent>();
  // Has no role, unlike the other events here; the reader must accept that for an error.
  error->type = ExpertEventType::Error;
  error->reason = "quota";
  out.push_back(error);
  return out;
}

// as<T>() gives null for a message of another type, so two messages match only if both are a T and
// their fields agree. Two nulls count as no match, which lets same() try one type after another.
template <class T>
bool sameAs(const MeetingMessage& a, const MeetingMessage& b) {
  const T* x = a.as<T>();
  const T* y = b.as<T>();
  return x && y && *x == *y;
}

// Two messages of different kinds fail each line and so are not the same. A type that is not
// listed here would fail its round trip even when it was read correctly.
bool same(const MeetingMessage& a, const MeetingMessage& b) {
  return sameAs<ConsentAsk>(a, b) || sameAs<ConsentReply>(a, b) || sameAs<TranscriptPart>(a, b) ||
         sameAs<MeetingTranscript>(a, b) || sameAs<MeetingSummary>(a, b) ||
         sameAs<TranscriptLive>(a, b) || sameAs<ExpertCommand>(a, b) || sameAs<ExpertEvent>(a, b);
}

TEST(MeetingMessageFormat, EveryKindReadsBackAsWritten) {
  for (const Msg& m : everyKind()) {
    SCOPED_TRACE(m->kind().toStdString());
    const auto back = MeetingMessage::decode(m->encode());
    // Has to stop the test, because the lines below dereference the result.
    ASSERT_TRUE(back) << back.error().message.toStdString();
    EXPECT_EQ((*back)->kind(), m->kind());
    EXPECT_TRUE(same(**back, *m)) << m->encode().toStdString() << "\n"
                                  << (*back)->encode().toStdString();
    // Encoding once more also catches a difference that the type's own comparison does not look
    // at.
    EXPECT_EQ((*back)->encode(), m->encode());
  }
}

TEST(MeetingMessageFormat, TheFileIsCompactJsonWithTheEnvelopeFirstAndKeysInOrder) {
  ConsentReply r;
  r.meeting = "ab12";
  r.user = "u-b";
  r.answer = ConsentAnswer::Agree;
  r.atMs = 5;
  // Compared as one text, so the order of the keys, the lack of spaces and the wire words are all
  // fixed. Moving a field in the encoder breaks this even though a JSON reader would not notice.
  EXPECT_EQ(
      r.encode(),
      R"({"orlind":"meeting","v":1,"kind":"consent.answer","meeting":"ab12","user":"u-b","answer":"agree","at_ms":5})");

  // Optional keys of the expert messages appear only when they carry something.
  ExpertCommand end;
  end.meeting = "ab12";
  end.op = ExpertOp::End;
  // Role, via, question and the other unset fields must not appear as empty values.
  EXPECT_EQ(end.encode(), R"({"orlind":"meeting","v":1,"kind":"expert.end","meeting":"ab12"})");
  ExpertEvent left;
  left.meeting = "ab12";
  left.type = ExpertEventType::Left;
  left.role = "lawyer";
  EXPECT_EQ(left.encode(),
            R"({"orlind":"meeting","v":1,"kind":"expert.left","meeting":"ab12","role":"lawyer"})");

  // An ask writes its defaults; non-ASCII text stays UTF-8.
  ConsentAsk ask;
  // Only the meeting and the organizer are set; the rest shows what an untouched ask writes,
  // including one feature and 30 days. Unlike the expert messages, it writes its empty texts and
  // lists too.
  ask.meeting = "m";
  ask.organizer = "ü";
  EXPECT_EQ(
      ask.encodeUtf8(),
      QByteArray(
          R"({"orlind":"meeting","v":1,"kind":"consent.ask","meeting":"m","organizer":"ü","chat":"",)"
          R"("title":"","participants":[],"features":["secretary"],"language":"","retention_days":30,"at_ms":0})"));
}

TEST(MeetingMessageFormat, FileNamesAndPredicates) {
  ConsentAsk ask;
  // Letters, digits, the underscore and the hyphen stay, while the colon, slash, dot and accented
  // letter are dropped, so "a:b/c_d-9.é" becomes "abc_d-9". The dot within the kind turns into a
  // hyphen.
  ask.meeting = "a:b/c_d-9.é";
  EXPECT_EQ(ask.fileName(), "orlind-meeting-consent-ask-abc_d-9.json");
  TranscriptPart part;
  part.meeting = "ab12";
  // The number goes last, before the ending, so several parts of one meeting get different names.
  EXPECT_EQ(part.fileName(3), "orlind-meeting-transcript-part-ab12-3.json");
  ExpertCommand floor;
  floor.meeting = "ab12";
  floor.op = ExpertOp::Floor;
  EXPECT_EQ(floor.fileName(7), "orlind-meeting-expert-floor-ab12-7.json");

  EXPECT_TRUE(isMeetingFileName(QStringLiteral("orlind-meeting-x.json")));
  // The ending is compared with regard to case.
  EXPECT_FALSE(isMeetingFileName(QStringLiteral("orlind-meeting-x.JSON")));
  EXPECT_FALSE(isMeetingFileName(QStringLiteral("meeting-x.json")));
  EXPECT_FALSE(isMeetingFileName(std::nullopt));

  auto with = [](AttachmentKind kind, QString mime, std::optional<QString> name) {
    ChatMessage m;
    m.attachment = Attachment{};
    m.attachment->kind = kind;
    m.attachment->mimeType = std::move(mime);
    m.attachment->fileName = std::move(name);
    return m;
  };
  // Either sign is enough for a file attachment: here the media type with an unrelated name, next
  // the file name with a general JSON type.
  EXPECT_TRUE(isMeetingServiceMessage(
      with(AttachmentKind::File, kMeetingMediaType, QStringLiteral("notes.txt"))));
  EXPECT_TRUE(isMeetingServiceMessage(
      with(AttachmentKind::File, "application/json", QStringLiteral("orlind-meeting-a.json"))));
  // Both signs are present, yet the attachment is an image, so its kind has to be checked as well.
  EXPECT_FALSE(isMeetingServiceMessage(
      with(AttachmentKind::Image, kMeetingMediaType, QStringLiteral("orlind-meeting-a.json"))));
  EXPECT_FALSE(isMeetingServiceMessage(with(AttachmentKind::File, "text/plain", std::nullopt)));
  // A message with no attachment must be answered without reading one.
  EXPECT_FALSE(isMeetingServiceMessage(ChatMessage{}));
}

// An envelope of `kind` with `body` (a JSON object text without its braces) after it.
QString file(const QString& kind, const QString& body = {}) {
  // The body is pasted in unchecked, so a case can pass text that is broken or left open on
  // purpose. With an empty body the comma is left out too, and the result is a valid envelope with
  // nothing after the meeting.
  QString t = QStringLiteral(R"({"orlind":"meeting","v":1,"kind":")") + kind +
              QStringLiteral(R"(","meeting":"ab12")");
  if (!body.isEmpty()) t += QLatin1Char(',') + body;
  return t + QLatin1Char('}');
}

TEST(MeetingMessageFormat, MalformedAndHostileFilesAreRefusedEachForItsReason) {
  // One entry more than the limit: the repeated part supplies the allowed number and the last "x"
  // goes over it. The long text below exceeds its own limit by one character in the same way.
  const QString many =
      QStringLiteral("\"x\",").repeated(int(kMeetingMaxListLength)) + QStringLiteral("\"x\"");
  const QString longText = QString(int(kMeetingMaxTextLength) + 1, QLatin1Char('a'));
  // The brackets are balanced, so the depth is the only thing wrong with this value.
  const QString deep = QStringLiteral("[").repeated(40) + QStringLiteral("]").repeated(40);
  struct Case {
    const char* what;
    QString text;
    Kind kind;
  };
  // The expected kinds also fix the order of the checks. An empty object lacks everything but is
  // reported as not being a meeting file, so the marker comes before version, meeting and kind. An
  // infinite version counts as a number out of range and not as a wrong version, and an overlong
  // meeting as a long text, so these limits are applied before the envelope is judged.
  const std::vector<Case> cases = {
      {"not JSON", "orlind meeting", Kind::NotJson},
      {"cut short", R"({"orlind":"meeting","v":1,)", Kind::NotJson},
      {"an array", "[]", Kind::NotObject},
      {"a number", "7", Kind::NotObject},
      {"an empty object", "{}", Kind::NotMeeting},
      {"another product's file", R"({"orlind":"other","v":1,"kind":"summary","meeting":"m"})",
       Kind::NotMeeting},
      {"orlind not a text", R"({"orlind":1,"v":1,"kind":"summary","meeting":"m"})",
       Kind::NotMeeting},
      {"version 2", R"({"orlind":"meeting","v":2,"kind":"summary","meeting":"m"})",
       Kind::WrongVersion},
      {"version as a text", R"({"orlind":"meeting","v":"1","kind":"summary","meeting":"m"})",
       Kind::WrongVersion},
      {"no version", R"({"orlind":"meeting","kind":"summary","meeting":"m"})", Kind::WrongVersion},
      {"empty meeting", R"({"orlind":"meeting","v":1,"kind":"summary","meeting":""})",
       Kind::NoMeeting},
      {"meeting not a text", R"({"orlind":"meeting","v":1,"kind":"summary","meeting":12})",
       Kind::NoMeeting},
      {"unknown kind", file("consent.maybe"), Kind::UnknownKind},
      {"no kind", R"({"orlind":"meeting","v":1,"meeting":"m"})", Kind::UnknownKind},
      {"kind not a text", R"({"orlind":"meeting","v":1,"kind":["summary"],"meeting":"m"})",
       Kind::UnknownKind},
      {"expert of no known operation or event", file("expert.fly"), Kind::UnknownKind},
      {"ask without organizer", file("consent.ask", R"("chat":"g")"), Kind::MissingField},
      {"ask with organizer not a text", file("consent.ask", R"("organizer":{"id":"u"})"),
       Kind::MissingField},
      {"answer without user", file("consent.answer", R"("answer":"agree")"), Kind::MissingField},
      {"answer without answer", file("consent.answer", R"("user":"u")"), Kind::MissingField},
      {"answer capitalised", file("consent.answer", R"("user":"u","answer":"Agree")"),
       Kind::BadValue},
      {"part whose speaker is a text", file("transcript.part", R"("speaker":"u-b")"),
       Kind::MissingField},
      {"part whose speaker has no user", file("transcript.part", R"("speaker":{"name":"B"})"),
       Kind::MissingField},
      {"left event without role", file("expert.left"), Kind::MissingField},
      {"event whose role object has no id", file("expert.joined", R"("role":{"name":{"en":"X"}})"),
       Kind::MissingField},
      {"infinite number", file("consent.answer", R"("user":"u","answer":"stop","at_ms":1e400)"),
       Kind::NumberOutOfRange},
      {"infinite version", R"({"orlind":"meeting","v":-1e999,"kind":"summary","meeting":"m"})",
       Kind::NumberOutOfRange},
      {"nested too deeply", file("summary", R"("topics":)" + deep), Kind::TooDeep},
      {"list too long", file("summary", R"("topics":[)" + many + "]"), Kind::ListTooLong},
      {"nested list too long",
       file("transcript.part", R"("speaker":{"user":"u"},"segments":[)" +
                                   QStringLiteral("{},").repeated(int(kMeetingMaxListLength)) +
                                   "{}]"),
       Kind::ListTooLong},
      {"text too long", file("summary", R"("title":")" + longText + "\""), Kind::TextTooLong},
      {"list entry too long", file("summary", R"("topics":[")" + longText + "\"]"),
       Kind::TextTooLong},
      {"meeting too long",
       R"({"orlind":"meeting","v":1,"kind":"summary","meeting":")" + longText + "\"}",
       Kind::TextTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = MeetingMessage::decode(c.text);
    // A file accepted by mistake is printed as it was understood. Stopping is needed because the
    // error read below exists only on failure.
    ASSERT_FALSE(r) << (*r)->encode().toStdString();
    // Names are compared instead of enum values, so a failure tells in words which reason came
    // back.
    EXPECT_EQ(meetingDecodeErrorName(r.error().kind).toStdString(),
              meetingDecodeErrorName(c.kind).toStdString())
        << r.error().message.toStdString();
    EXPECT_FALSE(r.error().message.isEmpty());
  }

  // Bytes that no text produces: broken UTF-8, and a file over the size limit.
  const auto broken = MeetingMessage::decodeUtf8(
      QByteArray(R"({"orlind":"meeting","v":1,"kind":"summary","meeting":"m)") + "\xff\xfe" +
      "\"}");
  ASSERT_FALSE(broken);
  // The bytes 0xFF and 0xFE do not occur in UTF-8. They must lead to a refusal, not to replacement
  // characters inside the meeting id.
  EXPECT_EQ(broken.error().kind, Kind::NotJson);
  // file() closes the object after the open quote, so that brace becomes the first character of
  // the title. The filler and the final quote and brace then complete well-formed JSON that is too
  // big only by its size: the filler alone reaches the limit and the envelope goes past it.
  QByteArray huge = file("summary", R"("title":")").toUtf8();
  huge += QByteArray(kMeetingFileMaxBytes, 'a') + "\"}";
  const auto big = MeetingMessage::decodeUtf8(huge);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, Kind::TooLarge);
}

// Returns a reference into a message held by a static pointer, one for each T. The next read of
// the same T replaces that message, so a caller must finish with the old reference first; reads of
// other types do not disturb it.
template <class T>
const T& read(const QString& text) {
  static Msg keep;
  auto r = MeetingMessage::decode(text);
  // The ASSERT macros need a function that returns void, so the failure is only recorded here and
  // the function goes on to return something usable.
  if (!r) ADD_FAILURE() << r.error().message.toStdString();
  keep = r ? *r : Msg();
  // Stands in when the text was refused or is of another kind, so the caller compares against
  // defaults instead of following a null pointer.
  static T none;
  const T* t = keep ? keep->as<T>() : nullptr;
  if (!t) ADD_FAILURE() << "not of the expected kind: " << text.toStdString();
  return t ? *t : none;
}

TEST(MeetingMessageFormat, FieldsOfTheWrongTypeTakeTheirDefaults) {
  // Version written as 1.0; numbers without fraction or cut to 64 bits; wrong types.
  const auto& ask = read<ConsentAsk>(
      R"({"orlind":"meeting","v":1.0,"kind":"consent.ask","meeting":"m","organizer":"u","chat":5,)"
      R"("participants":[" a ","",7,"b"],"features":"secretary","retention_days":2.9,"at_ms":1e30})");
  EXPECT_EQ(ask.chat, "");
  // Entries are trimmed, then the empty one and the number are dropped, without refusing the whole
  // list.
  EXPECT_EQ(ask.participants, QStringList({"a", "b"}));
  // A text in place of the list gives an empty list, not the one feature that an untouched ask
  // writes.
  EXPECT_TRUE(ask.features.isEmpty());
  // Fractions are cut toward zero: 2.9 becomes 2, and -3.7 below becomes -3 and not -4.
  EXPECT_EQ(ask.retentionDays, 2);
  // 1e30 is a finite number too large for 64 bits, so it is held at the maximum, while 1e400 in
  // the refusal cases is turned down.
  EXPECT_EQ(ask.atMs, std::numeric_limits<qint64>::max());
  EXPECT_EQ(
      read<ConsentAsk>(file("consent.ask", R"("organizer":"u","at_ms":"5","retention_days":-3.7)"))
          .retentionDays,
      -3);
  // This is 2^64 - 1, which fits an unsigned integer only. It must stop at the signed maximum and
  // not wrap around to -1.
  EXPECT_EQ(
      read<ConsentAsk>(file("consent.ask", R"("organizer":"u","at_ms":18446744073709551615)")).atMs,
      std::numeric_limits<qint64>::max());

  const auto& part = read<TranscriptPart>(file(
      "transcript.part",
      R"("speaker":{"user":"u","device":"1"},"source":"radio","final":"true",)"
      R"("segments":[{"seq":1,"start_ms":500,"end_ms":100,"text":" hi "},{"text":"   "},"x",{"seq":3,"text":"ok","lang":4}])"));
  // The device is a text, "1", and is not converted, so it falls back to 0.
  EXPECT_EQ(part.speaker, (TranscriptSpeaker{"u", "", 0}));
  EXPECT_EQ(part.source, SegmentSource::Device);
  // Only a real JSON boolean counts; the text "true" leaves the flag unset.
  EXPECT_FALSE(part.isFinal);
  // An end before its start is raised to the start, so 500 to 100 becomes 500 to 500. The blank
  // segment and the bare text are dropped, and the last one stays with zero times and no language.
  EXPECT_EQ(part.segments,
            (std::vector<TranscriptSegment>{{1, 500, 500, "hi", ""}, {3, 0, 0, "ok", ""}}));
  EXPECT_TRUE(
      read<TranscriptPart>(file("transcript.part", R"("speaker":{"user":"u"},"segments":{})"))
          .segments.empty());

  const auto& transcript = read<MeetingTranscript>(file(
      "transcript",
      R"("participants":[{"user":"a"},{"user":"b","name":"","status":"asleep"},{"name":"x"},{"user":"c","status":"no_transcriber"}],)"
      R"("segments":[{"speaker":"a","text":" x ","end_ms":1,"start_ms":9},{"speaker":"","text":"y"},{"speaker":"a","text":" "}])"));
  // A missing or empty name is replaced by the user id, and a missing or unknown status reads as
  // pending. The entry without a user is dropped, since nothing identifies it.
  EXPECT_EQ(transcript.participants,
            (std::vector<MeetingParticipant>{{"a", "a", ParticipantStatus::Pending},
                                             {"b", "b", ParticipantStatus::Pending},
                                             {"c", "c", ParticipantStatus::NoTranscriber}}));
  // Unlike the segments of a part, a transcript line keeps an end that lies before its start, here
  // 9 and 1. Lines without a speaker or without text are dropped.
  EXPECT_EQ(transcript.segments,
            (std::vector<TranscriptLine>{{"a", "a", 9, 1, "x", "", SegmentSource::Device}}));

  const auto& summary = read<MeetingSummary>(
      file("summary",
           R"("actions":[{"who":" Bo ","what":"  "},{"what":" fix ","due":3},[]],"title":"T")"));
  // An action needs its "what": the first entry has a person but only blanks to do, so it goes,
  // while the second stays without a person and with its numeric due date emptied.
  EXPECT_EQ(summary.actions, (std::vector<ActionItem>{{"", "fix", ""}}));
  EXPECT_FALSE(summary.isEmpty());
  // Title, language and maker do not count as content; the single action above was enough to make
  // that summary not empty.
  EXPECT_TRUE(read<MeetingSummary>(file("summary", R"("title":"T","language":"en","made_by":"b")"))
                  .isEmpty());
}

TEST(MeetingMessageFormat, ExpertCommandsAndEventsReadTheirSpecialRules) {
  // Muting is the default: a missing flag and the number 0 both read as muted, and only a real
  // false lifts it.
  EXPECT_TRUE(read<ExpertCommand>(file("expert.mute", R"("role":"r")")).muted);
  EXPECT_TRUE(read<ExpertCommand>(file("expert.mute", R"("muted":0)")).muted);
  EXPECT_FALSE(read<ExpertCommand>(file("expert.mute", R"("muted":false)")).muted);
  const auto& floor = read<ExpertCommand>(file("expert.floor", R"("via":"","custom":"x")"));
  EXPECT_EQ(floor.op, ExpertOp::Floor) << "a floor is always a command";
  // An empty via is treated like a missing one and becomes "button".
  EXPECT_EQ(floor.via, "button");
  // A custom expert given as a text, not an object, reads as an empty one.
  EXPECT_EQ(floor.custom, ExpertCustom{});

  const auto& joined = read<ExpertEvent>(file(
      "expert.joined",
      R"("role":{"id":"doc","name":{"en":"Doctor","de":7,"fr":"Médecin"},"emoji":"X"},"disclaimer":"yes")"));
  // The role may be an object, in which case its id becomes the role and its name table and emoji
  // fill the event's own fields. The German name is a number and is left out.
  EXPECT_EQ(joined.role, "doc");
  EXPECT_EQ(joined.names, (ExpertNames{{"en", "Doctor"}, {"fr", "Médecin"}}));
  EXPECT_EQ(joined.emoji, "X");
  // A text counts here if it is not empty, so "yes" is true, and the empty text in the next
  // message is false.
  EXPECT_TRUE(joined.disclaimer);
  const auto& own = read<ExpertEvent>(file(
      "expert.joined",
      R"("role":{"id":"doc","name":{"en":"A"},"emoji":"X"},"names":{"en":"B"},"emoji":"Y","disclaimer":"")"));
  // Names and emoji at the top level win over those inside the role object.
  EXPECT_EQ(own.names, (ExpertNames{{"en", "B"}}));
  EXPECT_EQ(own.emoji, "Y");
  EXPECT_FALSE(own.disclaimer);
  EXPECT_EQ(read<ExpertEvent>(file("expert.error", R"("reason":"r")")).reason, "r")
      << "an error needs no role";

  const auto& speaking = read<ExpertEvent>(file(
      "expert.speaking",
      R"("role":"doc","text":"  hi  ","sources":[{"url":"https://a.org/x"},{"title":"T","url":"http://b.org"},)"
      R"({"url":"https://a b"},{"url":"ftp://a.org"},{"url":"HTTPS://a.org"},{"url":"https://a.org\n"},{"url":"https://"},"https://c.org"])"));
  EXPECT_EQ(speaking.text, "hi");
  // Only two sources are left. The first has no title and shows its address instead. Dropped are
  // an address with a space, one with a line break at the end, one without a host, those that do
  // not start with lower-case http or https, and the entry that is no object.
  EXPECT_EQ(speaking.sources, (std::vector<ExpertSource>{{"https://a.org/x", "https://a.org/x"},
                                                         {"T", "http://b.org"}}));
}

TEST(MeetingMessageFormat, WireTextsOfTheEnumerations) {
  EXPECT_EQ(participantStatusFromWire(QStringLiteral("no_transcriber")),
            ParticipantStatus::NoTranscriber);
  // Status and segment source fall back to a default for a wrong type or an unknown word, so these
  // readers cannot fail.
  EXPECT_EQ(participantStatusFromWire(MeetingJson(3)), ParticipantStatus::Pending);
  EXPECT_EQ(segmentSourceFromWire(QStringLiteral("voice_note")), SegmentSource::VoiceNote);
  EXPECT_EQ(segmentSourceFromWire(QStringLiteral("Expert")), SegmentSource::Device);
  EXPECT_EQ(consentAnswerFromWire(QStringLiteral("stop")), ConsentAnswer::Stop);
  // Answers have no fallback, because a guessed consent would be wrong; an unknown word gives no
  // value, which decoding reports as a bad value.
  EXPECT_EQ(consentAnswerFromWire(QStringLiteral("Stop")), std::nullopt);
  EXPECT_EQ(expertOpFromWire(QStringLiteral("dismiss")), ExpertOp::Dismiss);
  EXPECT_EQ(expertEventTypeFromWire(QStringLiteral("minutes")), ExpertEventType::Minutes);
  // "invite" is an operation and not an event, so this reader must leave it alone.
  EXPECT_EQ(expertEventTypeFromWire(QStringLiteral("invite")), std::nullopt);
}

}  // namespace
}  // namespace orlind::app
