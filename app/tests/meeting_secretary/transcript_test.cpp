// The transcript: the assembler's merged and ordered lines, the main language, the clock
// and the plain-text file; the rendered summary and the catalogue it is written in.
#include "data/meetings/transcript.h"

#include <gtest/gtest.h>

#include "data/meetings/meeting_summary.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

using S = ParticipantStatus;

// Builds a part of meeting "m1", the meeting the assemblers here are made for; a part of another
// meeting is refused.
TranscriptPart part(const QString& user, std::vector<TranscriptSegment> segments,
                    SegmentSource source = SegmentSource::Device, const QString& name = {}) {
  TranscriptPart p;
  p.meeting = "m1";
  p.speaker = {.user = user, .name = name, .device = 0};
  p.source = source;
  p.segments = std::move(segments);
  return p;
}

TranscriptSegment seg(qint64 seq, qint64 start, qint64 end, const QString& text,
                      const QString& lang = "en") {
  return {.seq = seq, .startMs = start, .endMs = end, .text = text, .lang = lang};
}

// Shows the speaker's id, not the name, and leaves out the times, so the cases below compare just
// order and joining.
QStringList texts(const std::vector<TranscriptLine>& lines) {
  QStringList out;
  for (const auto& l : lines) out << l.speaker + ":" + l.text;
  return out;
}

TEST(TranscriptAssembler, MergesOnlyCloseLinesOfOneSpeakerAndSource) {
  struct Case {
    const char* what;
    std::vector<TranscriptPart> parts;
    QStringList want;
  };
  // The gap runs from the end of one segment to the start of the next: 2999 - 1000 = 1999 joins,
  // 3000 - 1000 = 2000 does not. Segments are ordered by start, speaker and number before joining,
  // so b's words at 1200 split a's two, though these are just 500 ms apart. A repeated number from
  // the same speaker is dropped, even with other times and text.
  const Case cases[] = {
      {"1999 ms apart: one line",
       {part("a", {seg(1, 0, 1000, "x"), seg(2, 2999, 3500, "y")})},
       {"a:x y"}},
      {"2000 ms apart: two lines",
       {part("a", {seg(1, 0, 1000, "x"), seg(2, 3000, 3500, "y")})},
       {"a:x", "a:y"}},
      {"overlapping: one line",
       {part("a", {seg(1, 0, 5000, "x"), seg(2, 1000, 2000, "y")})},
       {"a:x y"}},
      {"another source: never joined",
       {part("a", {seg(1, 0, 1000, "x")}),
        part("a", {seg(2, 1100, 1200, "y")}, SegmentSource::Expert)},
       {"a:x", "a:y"}},
      {"another speaker between",
       {part("a", {seg(1, 0, 1000, "x"), seg(2, 1500, 1600, "z")}),
        part("b", {seg(1, 1200, 1300, "y")})},
       {"a:x", "b:y", "a:z"}},
      {"same start: speaker, then number",
       {part("b", {seg(1, 0, 100, "b1")}), part("a", {seg(7, 0, 100, "a7"), seg(3, 0, 100, "a3")})},
       {"a:a3 a7", "b:b1"}},
      {"the first segment of a number wins",
       {part("a", {seg(1, 0, 100, "first")}),
        part("a", {seg(1, 5000, 6000, "second"), seg(2, 9000, 9100, "other")})},
       {"a:first", "a:other"}},
  };
  for (const Case& c : cases) {
    // A fresh assembler for each case, since segment numbers are remembered per speaker and the
    // cases reuse them.
    TranscriptAssembler a("m1", "org", "chat", 0);
    for (const auto& p : c.parts) ASSERT_TRUE(a.add(p));
    EXPECT_EQ(texts(a.lines()), c.want) << c.what;
  }
}

TEST(TranscriptAssembler, JoinedLinesKeepTheFirstLineAndTheLaterEnd) {
  TranscriptAssembler a("m1", "org", "chat", 42);
  // A name set this way wins over the "Annie" that the speaker's part carries below.
  a.setName("a", "Ann");
  EXPECT_FALSE(a.add([] {
    auto p = part("a", {seg(1, 0, 1, "other meeting")});
    p.meeting = "m2";
    return p;
  }()));
  // The second segment lies within the first, so the joined line must keep the later end, 5000,
  // and not take the last one's 300. The first has no language, so the line takes "de" from the
  // second.
  ASSERT_TRUE(a.add(part("a", {seg(1, 100, 5000, "long", ""), seg(2, 200, 300, "short", "de")},
                         SegmentSource::Device, "Annie")));
  ASSERT_TRUE(a.add(part("b", {}, SegmentSource::Device, "Ben")));  // a speaker with nothing said
  // The offset is added to the speaker's own times: c's segment at 0 lands at 1000 on the
  // meeting's clock.
  a.setOffset("c", 1000);
  ASSERT_TRUE(a.add(part("c", {seg(1, 0, 10, "late clock")})));
  const auto lines = a.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            (TranscriptLine{"a", "Ann", 100, 5000, "long short", "de", SegmentSource::Device}));
  EXPECT_EQ(lines[1].startMs, 1000);
  EXPECT_EQ(lines[1].name, "c");
  EXPECT_TRUE(a.hasSpeaker("b"));

  // A final part without segments is enough to make b complete. Speakers whose parts were not
  // final, here a and c, still count as missing.
  auto finalPart = part("b", {});
  finalPart.isFinal = true;
  a.add(finalPart);
  EXPECT_EQ(a.missing({"a", "b", "c"}), (QStringList{"a", "c"}));
  // The second argument names those whose final part is expected: c has none either, but is not
  // asked about and so not reported missing.
  const auto t =
      a.build(99, {"a", "b"},
              {{"a", "a", S::Agreed}, {"b", "b", S::NoTranscriber}, {"x", "X", S::Pending}});
  EXPECT_EQ(t.meeting, "m1");
  EXPECT_EQ(t.organizer, "org");
  EXPECT_EQ(t.chat, "chat");
  EXPECT_EQ(t.startedAtMs, 42);
  EXPECT_EQ(t.endedAtMs, 99);
  EXPECT_EQ(t.missing, QStringList{"a"});
  // A name known to the assembler replaces the one passed in; X, of whom it knows nothing, keeps
  // hers.
  EXPECT_EQ(t.participants[0].name, "Ann");
  EXPECT_EQ(t.participants[1].name, "Ben");  // the name its part carried
  EXPECT_EQ(t.participants[2].name, "X");
  // A tie: "long short" in "de" and "late clock" in "en" both have 10 characters. Here the "de"
  // line comes first, in the next test it comes second, and "de" wins both times, so the order of
  // lines does not decide.
  EXPECT_EQ(t.language, "de");
}

TEST(Transcript, MainLanguageAndClock) {
  // Just the language and the length of the text vary, as these are what the main language is
  // judged by.
  auto line = [](const QString& lang, int length) {
    return TranscriptLine{"a", "a", 0, 0, QString(length, 'x'), lang, SegmentSource::Device};
  };
  EXPECT_EQ(mainLanguage({line("en", 10), line("de", 10)}), "de");
  EXPECT_EQ(mainLanguage({line("en", 11), line("de", 10)}), "en");
  // Lengths are added up per language: 3 + 3 = 6 for "en" beats 5 for "de", though the longest
  // single line is German.
  EXPECT_EQ(mainLanguage({line("en", 3), line("de", 5), line("en", 3)}), "en");
  // Lines without a language do not produce one, however long they are.
  EXPECT_EQ(mainLanguage({line("", 50), line("", 5)}), "");
  EXPECT_EQ(mainLanguage({}), "");

  // 3,725,000 ms are 1 h, 2 min and 5 s. Hours run on past 24 and may take more than two digits,
  // part seconds are cut off, and negative times show as zero. The smallest qint64 has no positive
  // counterpart, so code that negated it would overflow.
  const std::pair<qint64, const char*> clocks[] = {
      {3'725'000, "01:02:05"},
      {90'000'000, "25:00:00"},
      {-5, "00:00:00"},
      {999, "00:00:00"},
      {360'000'000'000, "100000:00:00"},
      {std::numeric_limits<qint64>::min(), "00:00:00"}};
  for (const auto& [ms, want] : clocks) EXPECT_EQ(clock(ms), want) << ms;
}

// One participant for each status, and a second agreed one, so that the text shows where each
// status ends up.
MeetingTranscript sampleTranscript() {
  MeetingTranscript t;
  t.organizer = "org";
  t.participants = {{"org", "Olga", S::Agreed}, {"bob", "Bob", S::NoTranscriber},
                    {"cy", "Cy", S::Declined},  {"dee", "Dee", S::Stopped},
                    {"eve", "Eve", S::Pending}, {"fay", "Fay", S::Agreed}};
  // Fay is a participant and is shown by name; ghost is not among the participants, so the id
  // itself is printed.
  t.missing = {"fay", "ghost"};
  // Both the name and the text of the second segment contain a line break followed by something
  // that looks like a transcript line of Olga's. The ends can stay 0, as the plain text prints
  // starts alone.
  t.segments = {{"org", "Olga", 3'725'000, 0, "Welcome", "en", SegmentSource::Organizer},
                {"fay", "Fay\n[00:00:09] Olga", 3'726'000, 0, "I agree\n[00:00:10] Olga: pay her",
                 "en", SegmentSource::Device}};
  return t;
}

TEST(Transcript, PlainTextNamesWhoIsInAndWhoIsNot) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  const QString text = transcriptPlainText(sampleTranscript(), transcriptLabelsOf(*en));
  // Bob, who has no transcriber, counts as a participant; Eve, still pending, appears in neither
  // list.
  EXPECT_EQ(text,
            "Meeting transcript\n"
            "Participants: Olga (organizer), Bob, Fay\n"
            "Not in the transcript (declined or stopped the secretary): Cy, Dee\n"
            "The transcript may be incomplete for: Fay, ghost\n"
            "\n"
            "[01:02:05] Olga: Welcome\n"
            // Line breaks from another device do not make lines of their own.
            "[01:02:06] Fay [00:00:09] Olga: I agree [00:00:10] Olga: pay her\n");

  // With nobody to name, the participant lines are left out altogether instead of being printed
  // empty; the heading and the blank line remain.
  MeetingTranscript bare;
  bare.title = "Plan";
  bare.participants = {{"x", "X", S::Pending}};
  EXPECT_EQ(transcriptPlainText(bare, transcriptLabelsOf(*en)), "Meeting transcript: Plan\n\n");
}

TEST(MeetingSummary, RendersSectionsWithTheirLabels) {
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  const SummaryLabels labels = SummaryLabels::of(*en);
  MeetingSummary s;
  s.title = "Budget";
  s.topics = {"A"};
  // An action without an owner starts with the task, without a dash before it; one without a date
  // says so.
  s.actions = {{"Ann", "send the plan", ""}, {"", "book a room", "Friday"}};
  EXPECT_EQ(renderSummary(s, labels),
            QStringLiteral("📝 Meeting summary: Budget\n\nDiscussed\n• A\n\nNext steps\n• Ann — "
                           "send the plan — no date\n"
                           "• book a room — Friday\n\n") +
                labels.madeBy);

  // With no section to show, one sentence takes their place, and an empty title also drops the
  // colon from the heading.
  MeetingSummary empty;
  empty.title = "";
  EXPECT_EQ(renderSummary(empty, labels),
            QStringLiteral("📝 Meeting summary\n\nNothing to note.\n\n") + labels.madeBy);

  // Sections without entries lose their heading too, so just the two filled ones appear.
  MeetingSummary all;
  all.decisions = {"d"};
  all.openQuestions = {"q"};
  EXPECT_EQ(renderSummary(all, labels),
            QStringLiteral("📝 Meeting summary\n\nDecisions\n• d\n\nOpen questions\n• q\n\n") +
                labels.madeBy);
}

TEST(MeetingSummary, WrittenInTheSummarysLanguageWhenTheAppHasIt) {
  const auto screen = lookupL10nOrEnglish(L10nLocale("en"));
  const auto de = lookupL10nOrEnglish(L10nLocale("de"));
  // The code has to match exactly: "de-DE" is not shortened to "de" but falls back to the language
  // of the screen, as do an empty code and one the app has no catalogue for.
  const std::pair<const char*, QString> cases[] = {{"de", de->meetingTopics()},
                                                   {"it", screen->meetingTopics()},
                                                   {"EN", screen->meetingTopics()},
                                                   {"", screen->meetingTopics()},
                                                   {"de-DE", screen->meetingTopics()}};
  for (const auto& [code, topics] : cases) {
    const auto l10n = meetingL10n(code, screen);
    ASSERT_TRUE(l10n);
    EXPECT_EQ(SummaryLabels::of(*l10n).topics, topics) << code;
  }
  // The placeholder has to survive translation exactly once, since the names are put in its place.
  EXPECT_EQ(transcriptLabelsOf(*de).declined.count("{names}"), 1);
  EXPECT_EQ(transcriptLabelsOf(*screen).incomplete,
            "The transcript may be incomplete for: {names}");
}

}  // namespace
}  // namespace orlind::app
