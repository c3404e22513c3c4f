// A participant's secretary: what it sends for each answer, the parts of own speech and
// their numbering, the withdrawal that stops transcription at once, and send failures.
#include <gtest/gtest.h>

#include <set>

#include "meeting_secretary/fake_wire.h"

namespace orlind::app {
namespace {

using testing::FakeWire;
using testing::ManualTimers;
using testing::Result;
using testing::ScriptedSource;
using testing::settle;

ConsentAsk askFor(QStringList participants) {
  ConsentAsk a;
  a.meeting = "ab12";
  a.organizer = "org";
  a.chat = "group";
  a.participants = std::move(participants);
  return a;
}

struct Participant {
  explicit Participant(QStringList listed = {"me", "other"})
      : secretary(
            askFor(std::move(listed)), "me", "Mia", [] { return qint64(1'000); }, wire.sender(),
            timers.timer()) {}
  FakeWire wire;
  ManualTimers timers;
  ParticipantSecretary secretary;
};

TEST(ParticipantSecretary, AgreeThenLeaveSendsReplyAndOneEmptyFinalPart) {
  Participant p;
  Result answered, ended;
  p.secretary.answer(ConsentAnswer::Agree, answered.reply());
  settle();
  ASSERT_TRUE(answered.ok());
  p.secretary.end(ended.reply());
  settle();
  ASSERT_TRUE(ended.ok());
  ASSERT_EQ(p.wire.sent.size(), 2u);
  const auto* reply = p.wire.sent[0].as<ConsentReply>();
  ASSERT_TRUE(reply);
  EXPECT_EQ(p.wire.sent[0].chat, "org");
  EXPECT_EQ(reply->user, "me");
  EXPECT_EQ(reply->answer, ConsentAnswer::Agree);
  EXPECT_EQ(reply->atMs, 1'000);
  EXPECT_EQ(p.wire.sent[0].fileName, "orlind-meeting-consent-answer-ab12.json");
  const auto* part = p.wire.sent[1].as<TranscriptPart>();
  ASSERT_TRUE(part);
  EXPECT_EQ(p.wire.sent[1].chat, "org");
  EXPECT_EQ(part->part, 1);
  EXPECT_TRUE(part->isFinal);
  EXPECT_TRUE(part->segments.empty());
  EXPECT_EQ(part->speaker, (TranscriptSpeaker{"me", "Mia", 0}));
  EXPECT_TRUE(p.wire.sent[1].fileName.endsWith("-1.json"));
}

TEST(ParticipantSecretary, AnswersThatSendNoPart) {
  {  // a decline: the reply, and nothing at the end
    Participant p;
    p.secretary.answer(ConsentAnswer::Decline);
    p.secretary.end();
    settle();
    ASSERT_EQ(p.wire.sent.size(), 1u);
    EXPECT_EQ(p.wire.sent[0].as<ConsentReply>()->answer, ConsentAnswer::Decline);
  }
  {  // somebody the ask does not list: nothing at all
    Participant p({"other"});
    Result r;
    p.secretary.answer(ConsentAnswer::Agree, r.reply());
    p.secretary.end();
    settle();
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(p.wire.sent.empty());
  }
  {  // a flush with nothing gathered sends nothing and keeps the count
    Participant p;
    p.secretary.answer(ConsentAnswer::Agree);
    Result r;
    p.secretary._flush(false, r.reply());
    settle();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(p.wire.sent.size(), 1u);
    EXPECT_EQ(p.secretary.partCounter(), 0);
  }
}

TEST(ParticipantSecretary, NoSpeechIsTakenWithoutConsent) {
  Participant p;
  auto early = std::make_shared<ScriptedSource>();
  EXPECT_FALSE(p.secretary.attachSource(early));  // pending: refused and closed
  EXPECT_TRUE(early->isClosed);
  p.secretary.addSegment({.startMs = 0, .endMs = 500, .text = "before asking", .lang = "en"});
  EXPECT_TRUE(p.secretary.pending().empty());

  p.secretary.answer(ConsentAnswer::Decline);
  auto declined = std::make_shared<ScriptedSource>();
  EXPECT_FALSE(p.secretary.attachSource(declined));
  EXPECT_TRUE(declined->isClosed);
  p.secretary._flush(true);  // even a forced last part carries nothing
  settle();
  for (const auto* part : p.wire.all<TranscriptPart>()) EXPECT_TRUE(part->segments.empty());
}

TEST(ParticipantSecretary, AnAskNamingThePersonAsOrganizerIsNoConsent) {
  FakeWire wire;
  ConsentAsk ask = askFor({"other"});
  ask.organizer = "me";
  ParticipantSecretary secretary(
      ask, "me", "Mia", [] { return qint64(0); }, wire.sender());
  EXPECT_EQ(secretary.consent().statusOf("me"), ParticipantStatus::Agreed);
  auto source = std::make_shared<ScriptedSource>();
  EXPECT_FALSE(secretary.attachSource(source));
  EXPECT_TRUE(source->isClosed);
  secretary.addSegment({.startMs = 0, .endMs = 500, .text = "private", .lang = "en"});
  secretary.end();
  settle();
  EXPECT_TRUE(wire.sent.empty());
}

TEST(ParticipantSecretary, SpeechGoesOutInNumberedParts) {
  Participant p;
  p.secretary.answer(ConsentAnswer::Agree);
  auto source = std::make_shared<ScriptedSource>();
  ASSERT_TRUE(p.secretary.attachSource(source));
  source->say(1'000, "hello there");
  source->say(3'000, "  ");  // nothing said
  source->say(5'000, "second thing");
  ASSERT_EQ(p.timers.running(), 1);
  EXPECT_EQ(p.timers.timers[0].after, ParticipantSecretary::kFlushInterval);
  p.timers.fire(ParticipantSecretary::kFlushInterval);
  source->say(20'000, "after the first part");
  for (int i = 0; i < ParticipantSecretary::kFlushSegments; ++i)
    source->say(30'000 + i * 1'000, "word");
  p.secretary.end();
  settle();

  const auto parts = p.wire.all<TranscriptPart>();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->segments.size(), 2u);
  EXPECT_EQ(parts[0]->segments[0].text, "hello there");
  EXPECT_EQ(parts[0]->segments[0].startMs, 1'000);
  EXPECT_EQ(parts[0]->segments[0].endMs, 1'900);
  EXPECT_EQ(parts[1]->segments.size(),
            size_t(ParticipantSecretary::kFlushSegments));  // full: sent at once
  EXPECT_EQ(parts[2]->segments.size(), 1u);                 // the rest, final
  qint64 number = 0;
  std::set<qint64> seqs;
  for (const auto* part : parts) {
    EXPECT_EQ(part->part, ++number);
    EXPECT_EQ(part->isFinal, part == parts.back());
    for (const auto& s : part->segments)
      EXPECT_TRUE(seqs.insert(s.seq).second) << "seq " << s.seq << " twice";
  }
  EXPECT_TRUE(source->isClosed);
  // The reply went first, the final part last.
  EXPECT_TRUE(p.wire.sent.front().as<ConsentReply>());
  EXPECT_EQ(p.wire.sent.back().as<TranscriptPart>(), parts.back());
}

TEST(ParticipantSecretary, WithdrawalStopsTranscriptionAtOnce) {
  for (const ConsentAnswer withdrawal : {ConsentAnswer::Decline, ConsentAnswer::Stop}) {
    Participant p;
    p.secretary.answer(ConsentAnswer::Agree);
    auto source = std::make_shared<ScriptedSource>();
    ASSERT_TRUE(p.secretary.attachSource(source));
    source->say(1'000, "said while agreed");
    p.timers.fire(ParticipantSecretary::kFlushInterval);  // part 1 goes out
    settle();
    // Sends are slow from here on.
    p.wire.hold = true;
    source->say(2'000, "gathered, not yet sent");
    auto keep = source->listener;  // a recognition that was already under way
    p.secretary.answer(withdrawal);
    EXPECT_TRUE(source->isClosed);
    EXPECT_TRUE(p.secretary.pending().empty());
    ASSERT_TRUE(keep);
    keep({.startMs = 3'000, .endMs = 3'500, .text = "late words", .lang = "en"});
    p.secretary.addSegment({.startMs = 4'000, .endMs = 4'500, .text = "after", .lang = "en"});
    p.secretary._flush(false);
    p.wire.release();
    p.secretary.end();
    settle();
    p.wire.release();
    settle();

    // Part 1, the reply, one empty final part; nothing after it.
    ASSERT_EQ(p.wire.sent.size(), 4u) << toWire(withdrawal).toStdString();
    const auto parts = p.wire.all<TranscriptPart>();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->segments.size(), 1u);
    EXPECT_EQ(parts[0]->segments[0].text, "said while agreed");
    EXPECT_TRUE(parts[1]->isFinal);
    EXPECT_TRUE(parts[1]->segments.empty());
    EXPECT_EQ(parts[1]->part, 2);
    EXPECT_EQ(p.wire.sent[2].as<ConsentReply>()->answer, withdrawal);
    EXPECT_EQ(p.secretary.consent().statusOf("me"), ParticipantStatus::Stopped);
  }
}

TEST(ParticipantSecretary, AFailedSendStopsEverythingAfterIt) {
  Participant p;
  p.wire.failing = {0};  // the reply
  Result answered, flushed, ended;
  p.secretary.answer(ConsentAnswer::Agree, answered.reply());
  p.secretary.addSegment({.startMs = 0, .endMs = 100, .text = "words", .lang = "en"});
  p.secretary._flush(false, flushed.reply());
  p.secretary.end(ended.reply());
  settle();
  EXPECT_TRUE(answered.failed());
  EXPECT_TRUE(flushed.failed());
  EXPECT_TRUE(ended.failed());
  EXPECT_EQ(ended.done->error().message, "refused");
  EXPECT_EQ(p.wire.sent.size(), 1u);  // only the reply was tried
}

}  // namespace
}  // namespace orlind::app
