// A whole meeting in memory: the organizer's ask reaches two participants, one agrees and
// speaks, one declines; every file goes through the message reader and back to the
// organizer as its sender, and the transcript holds only the consented speech.
#include <gtest/gtest.h>

#include "l10n_catalogue.h"
#include "meeting_secretary/fake_wire.h"

namespace orlind::app {
namespace {

using testing::FakeWire;
using testing::ManualTimers;
using testing::ScriptedSource;
using testing::settle;

TEST(MeetingFlow, OnlyConsentedSpeechReachesTheTranscript) {
  FakeWire organizerWire, bobWire, cyWire;
  ManualTimers timers;
  qint64 now = 1'000'000;
  std::optional<MeetingTranscript> summarised;
  OrganizerSecretary organizer(
      "c0ffee", "group", "org", "en", {{"org", "Olga"}, {"bob", "Bob"}, {"cy", "Cy"}},
      [&] { return now; }, organizerWire.sender(),
      [&](const MeetingTranscript& t, const QString&, DoneReply done) {
        summarised = t;
        done({});
      },
      [](const QString&, const QString&, const QString&, const QString&, DoneReply done) {
        done({});
      },
      timers.timer());
  organizer.start();
  settle();
  const auto* ask = organizerWire.sent.at(0).as<ConsentAsk>();
  ASSERT_TRUE(ask);

  ParticipantSecretary bob(
      *ask, "bob", "Bobby", [&] { return now; }, bobWire.sender(), timers.timer());
  ParticipantSecretary cy(
      *ask, "cy", "Cy", [&] { return now; }, cyWire.sender(), timers.timer());
  bob.answer(ConsentAnswer::Agree);
  cy.answer(ConsentAnswer::Decline);
  auto bobMic = std::make_shared<ScriptedSource>();
  auto cyMic = std::make_shared<ScriptedSource>();
  ASSERT_TRUE(bob.attachSource(bobMic));
  EXPECT_FALSE(cy.attachSource(cyMic));
  now += 5'000;
  bobMic->say(bob.meetingMs(), "the plan is ready");
  cyMic->say(organizer.meetingMs(), "not for the record");
  cy.addSegment({.startMs = 0, .endMs = 1, .text = "still not", .lang = "en"});
  bob.end();
  cy.end();
  settle();

  // Each participant's files reach the organizer with the participant as sender.
  for (const auto& [wire, sender] :
       {std::pair<FakeWire*, QString>{&bobWire, "bob"}, {&cyWire, "cy"}}) {
    for (const auto& f : wire->sent) {
      EXPECT_EQ(f.chat, "org");
      ASSERT_TRUE(f.message);
      organizer.receive(*f.message, sender);
    }
  }
  EXPECT_TRUE(cyWire.all<TranscriptPart>().empty());
  now += 60'000;
  std::optional<MeetingTranscript> built;
  organizer.end(
      [&](MessagingResult<std::optional<MeetingTranscript>> r) { built = r ? *r : std::nullopt; });
  EXPECT_EQ(timers.running(), 0);  // Bob's last part was in: no wait
  ASSERT_TRUE(built);
  ASSERT_TRUE(summarised);
  ASSERT_EQ(built->segments.size(), 1u);
  EXPECT_EQ(built->segments[0].text, "the plan is ready");
  EXPECT_EQ(built->segments[0].startMs, 5'000);
  EXPECT_EQ(built->segments[0].name, "Bob");
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  EXPECT_EQ(transcriptPlainText(*built, transcriptLabelsOf(*en)),
            "Meeting transcript\n"
            "Participants: Olga (organizer), Bob\n"
            "Not in the transcript (declined or stopped the secretary): Cy\n"
            "\n"
            "[00:00:05] Bob: the plan is ready\n");
}

}  // namespace
}  // namespace orlind::app
