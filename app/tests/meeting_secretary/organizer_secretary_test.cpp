// The organizer's secretary over an in-memory wire: the ask, whose answers and parts it
// takes, the wait for last parts at the end, the transcript it hands on, the summary it
// keeps and what it publishes.
#include <gtest/gtest.h>

#include <limits>

#include "data/meetings/meeting_summary.h"
#include "l10n_catalogue.h"
#include "meeting_secretary/fake_wire.h"

namespace orlind::app {
namespace {

using testing::FakeWire;
using testing::ManualTimers;
using testing::Result;
using testing::ScriptedSource;
using testing::settle;
using S = ParticipantStatus;

const QString kMeeting = "ab12";

ConsentReply answer(const QString& user, ConsentAnswer a, const QString& meeting = kMeeting) {
  ConsentReply r;
  r.meeting = meeting;
  r.user = user;
  r.answer = a;
  return r;
}

TranscriptPart part(const QString& user, qint64 number, bool isFinal,
                    std::vector<TranscriptSegment> segments = {},
                    SegmentSource source = SegmentSource::Device) {
  TranscriptPart p;
  p.meeting = kMeeting;
  p.speaker = {.user = user, .name = {}, .device = 0};
  p.source = source;
  p.part = number;
  p.isFinal = isFinal;
  p.segments = std::move(segments);
  return p;
}

TranscriptSegment said(qint64 seq, qint64 start, const QString& text) {
  return {.seq = seq, .startMs = start, .endMs = start + 1'000, .text = text, .lang = "en"};
}

struct Organizer {
  Organizer()
      : secretary(
            kMeeting, "group", "org", "en",
            {{"org", "Olga"}, {"bob", "Bob"}, {"cy", "Cy"}, {"dee", "Dee"}}, [this] { return now; },
            wire.sender(),
            [this](const MeetingTranscript& t, const QString& name, DoneReply done) {
              summarised.push_back(t);
              summaryFile = name;
              if (summariseFails)
                done(std::unexpected(MessagingError::badState("bot chat gone")));
              else
                done({});
            },
            [this](const QString& chat, const QString& summary, const QString& text,
                   const QString& name, DoneReply done) {
              wire.postText(chat, summary, {});
              wire.postFile(chat, text, name, std::move(done));
            },
            timers.timer()) {}
  // Ends the meeting and keeps the result.
  void end() {
    secretary.end([this](MessagingResult<std::optional<MeetingTranscript>> r) {
      ended = true;
      result = r ? *r : std::nullopt;
      if (!r) error = r.error();
    });
  }
  qint64 now = 5'000;
  bool summariseFails = false;
  FakeWire wire;
  ManualTimers timers;
  std::vector<MeetingTranscript> summarised;
  QString summaryFile;
  OrganizerSecretary secretary;
  bool ended = false;
  std::optional<MeetingTranscript> result;
  std::optional<MessagingError> error;
};

TEST(OrganizerSecretary, AsksEverybodyElseAndAgainWhenPeopleJoin) {
  Organizer o;
  o.secretary.start();
  o.secretary.addPerson("eve", "Eve");
  o.secretary.start();
  settle();
  const auto asks = o.wire.all<ConsentAsk>();
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(o.wire.sent[0].chat, "group");
  EXPECT_EQ(o.wire.sent[0].fileName, "orlind-meeting-consent-ask-ab12.json");
  EXPECT_EQ(asks[0]->organizer, "org");
  EXPECT_EQ(asks[0]->participants, (QStringList{"bob", "cy", "dee"}));
  EXPECT_EQ(asks[1]->participants, (QStringList{"bob", "cy", "dee", "eve"}));
  EXPECT_EQ(asks[0]->language, "en");
  EXPECT_EQ(asks[0]->features, (QStringList{"secretary", "summary"})) << "a bot summarises";
  EXPECT_EQ(asks[0]->retentionDays, 30);
  EXPECT_EQ(asks[0]->atMs, 5'000);
  EXPECT_EQ(o.secretary.consent().statusOf("eve"), S::Pending);
}

TEST(OrganizerSecretary, TakesAnswersAndPartsOnlyFromTheirOwnSenders) {
  Organizer o;
  EXPECT_FALSE(o.secretary.receive(answer("bob", ConsentAnswer::Agree), "cy"));  // not its sender
  EXPECT_EQ(o.secretary.consent().statusOf("bob"), S::Pending);
  EXPECT_FALSE(o.secretary.receive(answer("bob", ConsentAnswer::Agree, "other"), "bob"));
  EXPECT_FALSE(o.secretary.receive(answer("zed", ConsentAnswer::Agree), "zed"));  // never asked
  EXPECT_TRUE(o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob"));
  EXPECT_TRUE(o.secretary.receive(answer("cy", ConsentAnswer::Decline), "cy"));

  struct Case {
    const char* what;
    TranscriptPart part;
    QString sender;
    bool taken;
  };
  const Case cases[] = {
      {"agreed, own", part("bob", 1, false, {said(1, 0, "hi")}), "bob", true},
      {"speaker is not the sender", part("bob", 2, false, {said(2, 0, "forged")}), "cy", false},
      {"declined", part("cy", 1, false, {said(1, 0, "no")}), "cy", false},
      {"pending", part("dee", 1, false, {said(1, 0, "no")}), "dee", false},
      {"never asked", part("zed", 1, false, {said(1, 0, "no")}), "zed", false},
      {"not from a device", part("bob", 3, false, {said(3, 0, "x")}, SegmentSource::Expert), "bob",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(o.secretary.receive(c.part, c.sender), c.taken) << c.what;
  EXPECT_TRUE(o.secretary.assembler().hasSpeaker("bob"));
  EXPECT_FALSE(o.secretary.assembler().hasSpeaker("cy"));
  EXPECT_FALSE(o.secretary.assembler().hasSpeaker("dee"));
  const auto lines = o.secretary.assembler().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "hi");
}

TEST(OrganizerSecretary, EndDoesNotWaitWhenEveryLastPartIsIn) {
  Organizer o;
  o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
  o.secretary.receive(part("bob", 1, true, {said(1, 61'000, "all done")}), "bob");
  o.now = 90'000;
  o.end();
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.timers.running(), 0);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.summarised.size(), 1u);
  EXPECT_EQ(o.summaryFile, "orlind-meeting-transcript-ab12.json");
  const MeetingTranscript& t = *o.result;
  EXPECT_EQ(t.startedAtMs, 5'000);
  EXPECT_EQ(t.endedAtMs, 90'000);
  EXPECT_EQ(t.language, "en");
  EXPECT_TRUE(t.missing.isEmpty());
  ASSERT_EQ(t.segments.size(), 1u);
  EXPECT_EQ(t.segments[0].name, "Bob");
  const std::vector<MeetingParticipant> want = {{"org", "Olga", S::Agreed},
                                                {"bob", "Bob", S::Agreed},
                                                {"cy", "Cy", S::Pending},
                                                {"dee", "Dee", S::Pending}};
  EXPECT_EQ(t.participants, want);
  // The record is closed: a late answer changes nothing.
  EXPECT_FALSE(o.secretary.receive(answer("cy", ConsentAnswer::Agree), "cy"));
}

TEST(OrganizerSecretary, WaitsAtMostAMinuteForLastParts) {
  Organizer o;
  for (const char* u : {"bob", "cy", "dee"})
    o.secretary.receive(answer(u, ConsentAnswer::Agree), u);
  o.secretary.receive(part("bob", 1, false, {said(1, 1'000, "first words")}), "bob");
  o.secretary.receive(part("cy", 1, false, {said(1, 9'000, "cy speaks")}), "cy");
  o.end();
  EXPECT_FALSE(o.ended);
  ASSERT_EQ(o.timers.running(), 1);
  EXPECT_EQ(o.timers.timers[0].after, std::chrono::seconds(60));
  // Bob's last part ends his wait; Cy never finishes; Dee said nothing at all.
  o.secretary.receive(part("bob", 2, true, {said(2, 3'500, "and more")}), "bob");
  EXPECT_FALSE(o.ended);
  o.timers.fire(std::chrono::seconds(60));
  ASSERT_TRUE(o.ended);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.result->missing, (QStringList{"cy", "dee"}));
  EXPECT_EQ(o.result->participants[2].status, S::Agreed);
  EXPECT_EQ(o.result->participants[3].status, S::NoTranscriber);
  ASSERT_EQ(o.result->segments.size(), 2u);
  EXPECT_EQ(o.result->segments[0].text, "first words and more");  // 1.5 s apart: one line
  EXPECT_EQ(o.result->segments[1].speaker, "cy");

  // Parts that come later are kept but do not change what was built.
  EXPECT_TRUE(o.secretary.receive(part("cy", 2, true, {said(2, 20'000, "late")}), "cy"));
  EXPECT_EQ(o.secretary.transcript()->segments.size(), 2u);
}

TEST(OrganizerSecretary, AWithdrawalDuringTheWaitEndsIt) {
  Organizer o;
  o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
  o.secretary.receive(answer("cy", ConsentAnswer::Agree), "cy");
  o.secretary.receive(part("bob", 1, true, {said(1, 0, "done")}), "bob");
  o.end();
  EXPECT_FALSE(o.ended);
  // Cy stops; the empty final part of a stopped participant ends the wait.
  o.secretary.receive(answer("cy", ConsentAnswer::Stop), "cy");
  EXPECT_TRUE(o.ended);
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.result->missing, QStringList{"cy"});  // expected when the meeting ended
}

TEST(OrganizerSecretary, NoTranscriptWithoutConsentOrWords) {
  {  // nobody but the organizer agreed
    Organizer o;
    o.secretary.receive(answer("bob", ConsentAnswer::Decline), "bob");
    o.end();
    EXPECT_TRUE(o.ended);
    EXPECT_FALSE(o.result);
    EXPECT_TRUE(o.summarised.empty());
    Result r;
    o.secretary.publish("Transcript", {}, {}, r.reply());
    settle();
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.done->error().message, "no summary yet");
  }
  {  // agreed, but nothing was said
    Organizer o;
    o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
    o.secretary.receive(part("bob", 1, true), "bob");
    o.end();
    EXPECT_TRUE(o.ended);
    EXPECT_FALSE(o.result);
    EXPECT_TRUE(o.summarised.empty());
  }
}

TEST(OrganizerSecretary, KeepsTheSummaryOfItsTranscriptAndPublishes) {
  Organizer o;
  MeetingSummary summary;
  summary.meeting = kMeeting;
  summary.topics = {"Budget"};
  EXPECT_FALSE(o.secretary.receiveSummary(summary));  // no transcript yet
  o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
  o.secretary.receive(part("bob", 1, true, {said(1, 0, "the budget")}), "bob");
  o.end();
  ASSERT_TRUE(o.result);
  MeetingSummary other = summary;
  other.meeting = "zz";
  EXPECT_FALSE(o.secretary.receiveSummary(other));
  EXPECT_TRUE(o.secretary.receiveSummary(summary));

  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  Result r;
  o.secretary.publish("Tran/script: notes", SummaryLabels::of(*en), transcriptLabelsOf(*en),
                      r.reply());
  settle();
  EXPECT_TRUE(r.ok());
  ASSERT_EQ(o.wire.files.size(), 1u);
  EXPECT_EQ(o.wire.files[0].chat, "group");
  EXPECT_EQ(o.wire.files[0].fileName, "Tran-script- notes.txt");
  EXPECT_TRUE(o.wire.files[0].text.startsWith(
      "Meeting transcript\nParticipants: Olga (organizer), Bob\n\n"));
  ASSERT_EQ(o.wire.texts.size(), 1u);
  EXPECT_TRUE(o.wire.texts[0].text.startsWith(
      QStringLiteral("📝 Meeting summary\n\nDiscussed\n• Budget\n")));
}

TEST(OrganizerSecretary, OwnSpeechJoinsTheTranscriptUntilTheEnd) {
  Organizer o;
  auto own = std::make_shared<ScriptedSource>();
  o.secretary.addSpeechSource(own);
  o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
  own->say(0, "welcome");
  own->say(1'500, "to the meeting");
  o.secretary.receive(part("bob", 1, true, {said(1, 5'000, "thanks")}), "bob");
  o.end();
  EXPECT_TRUE(own->isClosed);
  own->say(9'000, "after the end");  // a source that does not stop at once is not heard
  ASSERT_TRUE(o.result);
  const std::vector<TranscriptLine> want = {
      {"org", "Olga", 0, 2'400, "welcome to the meeting", "en", SegmentSource::Organizer},
      {"bob", "Bob", 5'000, 6'000, "thanks", "en", SegmentSource::Device}};
  EXPECT_EQ(o.result->segments, want);

  // An own source given after the end is closed at once.
  auto late = std::make_shared<ScriptedSource>();
  o.secretary.addSpeechSource(late);
  EXPECT_TRUE(late->isClosed);
}

TEST(OrganizerSecretary, ASummariseFailureReachesTheCaller) {
  Organizer o;
  o.summariseFails = true;
  o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
  o.secretary.receive(part("bob", 1, true, {said(1, 0, "words")}), "bob");
  o.end();
  ASSERT_TRUE(o.ended);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->message, "bot chat gone");
  EXPECT_EQ(o.summarised.size(), 1u);
}

// Parts as they come off the wire from a hostile or broken peer.
TEST(OrganizerSecretary, HostilePartsFromTheWire) {
  Organizer o;
  o.secretary.receive(answer("bob", ConsentAnswer::Agree), "bob");
  o.secretary.receive(answer("cy", ConsentAnswer::Decline), "cy");
  auto decoded = [](const std::string& body) {
    const std::string text =
        R"({"orlind":"meeting","v":1,"kind":"transcript.part","meeting":"ab12",)" + body + "}";
    auto m = MeetingMessage::decode(QString::fromStdString(text));
    EXPECT_TRUE(m) << text;
    return m ? *m : nullptr;
  };
  // Numbers out of order and repeated: the first segment of a number stays.
  auto late =
      decoded(R"("speaker":{"user":"bob","name":"Bobby"},"source":"device","part":3,"final":false,)"
              R"("segments":[{"seq":5,"start_ms":9000,"end_ms":9500,"text":"five"},)"
              R"({"seq":1,"start_ms":0,"end_ms":100,"text":"one"}])");
  auto early = decoded(R"("speaker":{"user":"bob"},"part":1,"final":false,)"
                       R"("segments":[{"seq":1,"start_ms":50,"end_ms":60,"text":"replaced one"},)"
                       R"({"seq":2,"start_ms":4000,"end_ms":4100,"text":"two"}])");
  auto fromDecliner =
      decoded(R"("speaker":{"user":"cy"},"part":1,"final":true,)"
              R"("segments":[{"seq":1,"start_ms":0,"end_ms":1,"text":"not consented"}])");
  ASSERT_TRUE(late && early && fromDecliner);
  EXPECT_TRUE(o.secretary.receive(*late, "bob"));
  EXPECT_TRUE(o.secretary.receive(*early, "bob"));
  EXPECT_FALSE(o.secretary.receive(*fromDecliner, "cy"));

  // A part as large as the reader lets through, with times at the ends of the range.
  std::string many = R"("speaker":{"user":"bob"},"part":2,"final":true,"segments":[)";
  for (int i = 0; i < 10'000; ++i) {
    if (i) many += ',';
    const long long start = i == 0   ? std::numeric_limits<qint64>::max()
                            : i == 1 ? std::numeric_limits<qint64>::min()
                                     : 20'000 + i;
    many += R"({"seq":)" + std::to_string(100 + i) + R"(,"start_ms":)" + std::to_string(start) +
            R"(,"end_ms":)" + std::to_string(i == 1 ? std::numeric_limits<qint64>::max() : start) +
            R"(,"text":"w"})";
  }
  auto huge = decoded(many + "]");
  ASSERT_TRUE(huge);
  EXPECT_TRUE(o.secretary.receive(*huge, "bob"));
  o.end();
  ASSERT_TRUE(o.result);
  // The line from the lowest time to the highest swallows every other one of Bob's.
  const auto& lines = o.result->segments;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].startMs, std::numeric_limits<qint64>::min());
  EXPECT_EQ(lines[0].endMs, std::numeric_limits<qint64>::max());
  EXPECT_EQ(lines[0].name, "Bob");  // the name the organizer knows, not the one the part claims
  EXPECT_TRUE(lines[0].text.startsWith("w one two five w"));
  EXPECT_EQ(lines[0].text.split(' ').size(), 10'003);
}

// Answers from people the secretary does not know yet are held, one per sender and only so
// many, and count when they join; nothing after the end, and a forged sender never.
TEST(OrganizerSecretary, AnswersOfPeopleNotYetKnownWaitForThemToJoin) {
  Organizer o;
  EXPECT_FALSE(o.secretary.receive(answer("eve", ConsentAnswer::Decline), "eve"));
  EXPECT_FALSE(o.secretary.receive(answer("eve", ConsentAnswer::Agree), "eve"));
  EXPECT_FALSE(o.secretary.receive(answer("fay", ConsentAnswer::Agree), "mallory"));
  EXPECT_FALSE(o.secretary.receive(answer("gus", ConsentAnswer::Agree, "ffff"), "gus"));
  EXPECT_TRUE(o.secretary.holdsAnswerOf("eve"));
  EXPECT_FALSE(o.secretary.holdsAnswerOf("fay"));
  EXPECT_FALSE(o.secretary.holdsAnswerOf("mallory"));
  EXPECT_FALSE(o.secretary.holdsAnswerOf("gus"));
  EXPECT_EQ(o.secretary.consent().statusOf("eve"), S::Pending);
  EXPECT_FALSE(o.secretary.consent().knows("eve"));

  // A flood of strangers is held only up to the bound.
  for (int i = 0; i < 3 * OrganizerSecretary::kMaxHeldReplies; ++i) {
    const QString user = QStringLiteral("x%1").arg(i);
    o.secretary.receive(answer(user, ConsentAnswer::Agree), user);
  }
  EXPECT_TRUE(o.secretary.holdsAnswerOf("x0"));
  EXPECT_FALSE(o.secretary.holdsAnswerOf(
      QStringLiteral("x%1").arg(2 * OrganizerSecretary::kMaxHeldReplies)));

  // Eve joins: her last answer counts, and her parts are taken from then on.
  o.secretary.addPerson("eve", "Eve");
  EXPECT_EQ(o.secretary.consent().statusOf("eve"), S::Agreed);
  EXPECT_FALSE(o.secretary.holdsAnswerOf("eve"));
  EXPECT_TRUE(o.secretary.receive(part("eve", 1, true, {said(1, 0, "hello")}), "eve"));
  // Fay's answer came from someone else: Fay joins pending.
  o.secretary.addPerson("fay", "Fay");
  EXPECT_EQ(o.secretary.consent().statusOf("fay"), S::Pending);

  // After the end nothing is held any more.
  o.end();
  settle();
  ASSERT_TRUE(o.ended) << "Eve's last part is in: no wait";
  EXPECT_FALSE(o.secretary.receive(answer("hal", ConsentAnswer::Agree), "hal"));
  EXPECT_FALSE(o.secretary.holdsAnswerOf("hal"));
}

}  // namespace
}  // namespace orlind::app
