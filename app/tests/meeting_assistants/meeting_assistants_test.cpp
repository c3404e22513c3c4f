// The meeting assistants controller over an in-memory wire and call, with the real
// secretaries: following the call, the roles a device takes, routing of what arrives,
// the live-line batch, the end of a meeting and the summary.

#include <gtest/gtest.h>

#include "data/meetings/secretary_session.h"
#include "meeting_assistants/assistants_support.h"
#include "shell/simulation_clock.h"

namespace orlind::app {
namespace {

using testing::FakeCall;
using testing::FakeSpeech;
using testing::FakeWire;
using testing::pump;
using Msg = std::shared_ptr<const MeetingMessage>;

const QString kGroup = "g:team";
const QString kBot = "bot-mine";
const QString kMeeting = "0aff";

Msg askOf(const QString& meeting, const QString& organizer, const QString& chat,
          QStringList people) {
  auto a = std::make_shared<ConsentAsk>();
  a->meeting = meeting;
  a->organizer = organizer;
  a->chat = chat;
  a->participants = std::move(people);
  a->language = "en";
  return a;
}

Msg replyOf(const QString& user, ConsentAnswer answer, const QString& meeting = kMeeting) {
  auto r = std::make_shared<ConsentReply>();
  r->meeting = meeting;
  r->user = user;
  r->answer = answer;
  return r;
}

Msg partOf(const QString& user, qint64 n, bool last, std::vector<TranscriptSegment> segments,
           const QString& meeting = kMeeting) {
  auto p = std::make_shared<TranscriptPart>();
  p->meeting = meeting;
  p->speaker = {user, user, 0};
  p->part = n;
  p->isFinal = last;
  p->segments = std::move(segments);
  return p;
}

TranscriptSegment seg(qint64 seq, qint64 startMs, const QString& text) {
  return {seq, startMs, startMs + 500, text, "en"};
}

Msg summaryOf(const QString& meeting = kMeeting) {
  auto s = std::make_shared<MeetingSummary>();
  s->meeting = meeting;
  s->language = "en";
  s->topics = {"Budget"};
  return s;
}

struct Assistants : ::testing::Test {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  FakeWire wire;
  FakeCall call;
  std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
  std::optional<QString> bot = kBot;
  QStringList logs;
  std::unique_ptr<MeetingAssistants> a;

  void SetUp() override { build(); }
  void build() {
    a = std::make_unique<MeetingAssistants>(MeetingAssistantsParts{
        .wire = &wire,
        .call = &call,
        .speech = speech,
        .voice = nullptr,
        .language = [] { return QStringLiteral("en"); },
        .clock = [c = clock] { return c->now().toMSecsSinceEpoch(); },
        .botChat = [this] { return bot; },
        .nameOf = [](const QString&, const QString& user) { return user.toUpper(); },
        .timers = clock,
        .log = [this](const QString& t) { logs << t; },
    });
  }

  // This device organizes a meeting with `people` (itself "me").
  void organize(QStringList others = {"ann", "bob"}) {
    call.enter(kMeeting, kGroup, "me", QStringList{"me"} + others);
    std::optional<MessagingResult<MeetingAssistants::Refusal>> got;
    a->startSecretary([&](auto r) { got = r; });
    pump();
    ASSERT_TRUE(got && *got && !**got);
  }
  std::optional<MessagingResult<MeetingAssistants::Refusal>> start() {
    std::optional<MessagingResult<MeetingAssistants::Refusal>> got;
    a->startSecretary([&](auto r) { got = r; });
    pump();
    return got;
  }
  std::optional<MessagingResult<MeetingAssistants::Refusal>> addExpert(const QString& role,
                                                                       const QString& name = {}) {
    std::optional<MessagingResult<MeetingAssistants::Refusal>> got;
    a->addExpert(role, name, {}, [&](auto r) { got = r; });
    pump();
    return got;
  }
  void fromBot(Msg m) {
    wire.deliver(kBot, kBot, std::move(m));
    pump();
  }
};

TEST_F(Assistants, AMeetingFollowsTheCallAndTakesTheAskAndPlanWaitingForIt) {
  // An ask that came before the call became active is shown once the meeting starts.
  wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {"me"}));
  // Neither a forged sender nor another chat is taken.
  wire.deliver(kGroup, "eve", askOf("1111", "org", kGroup, {"me"}));
  wire.deliver("g:other", "org", askOf("2222", "org", kGroup, {"me"}));
  a->planFor(kGroup, true, {});
  EXPECT_FALSE(a->meetingId());

  call.enter(kMeeting, kGroup, "me", {"me", "org"});
  EXPECT_EQ(a->meetingId(), kMeeting);
  ASSERT_TRUE(a->pendingAsk());
  EXPECT_EQ(a->organizerId(), "org");
  // The plan ran, and was refused: another organizer runs this meeting.
  pump();
  EXPECT_FALSE(a->pending());
  EXPECT_EQ(a->shownError(), "otherOrganizer");
  EXPECT_FALSE(a->canAddAssistants());
  EXPECT_TRUE(wire.sent.empty());

  call.leave();
  EXPECT_FALSE(a->meetingId());
  EXPECT_FALSE(a->pendingAsk());
  for (const char* forged : {"1111", "2222"}) {
    call.enter(forged, kGroup, "me", {"me", "org"});
    EXPECT_FALSE(a->pendingAsk()) << forged;
    call.leave();
  }
  // An ask of this same user from another of its devices is never shown.
  wire.deliver(kGroup, "me", askOf("3333", "me", kGroup, {"ann"}));
  call.enter("3333", kGroup, "me", {"me", "ann"});
  EXPECT_FALSE(a->pendingAsk());
  EXPECT_EQ(a->shownError(), "otherOrganizer") << "an ending keeps the error on show";
}

// Any member in the call may ask for consent: the ask shown is the starter's where both are
// held, else the first; one on show is not swapped for a later one; the answer goes to the
// member the card names. An ask in another member's name, for another chat, or from somebody
// not in the call is not shown (the last, once they are).
TEST_F(Assistants, AnyMemberInTheCallAsksAndTheAnswerGoesToThem) {
  struct Case {
    const char* name;
    std::optional<QString> startedBy;
    QStringList before, during;  // the senders of asks, before and after the call starts here
    std::optional<QString> taken;
  };
  const std::vector<Case> cases{
      {"a member who did not start the call asks in it", "org", {}, {"eve"}, "eve"},
      {"a member asked before the call", "org", {"eve"}, {}, "eve"},
      {"both asked before: the one who started it", "org", {"eve", "org"}, {}, "org"},
      {"a member asks first in the call, the starter after", "org", {}, {"eve", "org"}, "eve"},
      {"who started the call is not known", std::nullopt, {"org"}, {}, "org"},
      {"somebody not in the call", "org", {"zed"}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    call.leave();
    wire.sent.clear();
    build();
    call.startedBy = c.startedBy;
    auto ask = [&](const QString& from) {
      wire.deliver(kGroup, from, askOf(kMeeting, from, kGroup, {"me"}));
    };
    for (const QString& from : c.before) ask(from);
    call.enter(kMeeting, kGroup, "me", {"me", "org", "eve"});
    for (const QString& from : c.during) ask(from);
    EXPECT_EQ(a->organizerId(), c.taken) << c.name;
    if (!c.taken) continue;
    EXPECT_FALSE(a->canAddAssistants()) << c.name << ": one secretary per call here";
    a->answerConsent(true);
    pump();
    ASSERT_EQ(wire.kinds(), std::vector<QString>{"consent.answer"}) << c.name;
    EXPECT_EQ(wire.sent[0].chat, *c.taken) << c.name;
  }

  call.leave();
  build();
  call.enter(kMeeting, kGroup, "me", {"me", "org", "eve"});
  // Eve asks in Olga's name, and in a chat of her own for this call.
  wire.deliver(kGroup, "eve", askOf(kMeeting, "org", kGroup, {"me"}));
  wire.deliver("g:eve", "eve", askOf(kMeeting, "eve", "g:eve", {"me"}));
  EXPECT_FALSE(a->pendingAsk());
  // Zed asks before this device sees him in the call, and is shown once it does.
  wire.deliver(kGroup, "zed", askOf(kMeeting, "zed", kGroup, {"me"}));
  EXPECT_FALSE(a->pendingAsk());
  call.setPeople({"me", "org", "eve", "zed"});
  EXPECT_EQ(a->organizerId(), "zed");
}

// The asks held are bounded: a member that asks for meeting after meeting keeps one, many
// members asking for meetings this device is not in push out the oldest, and neither the
// ask that came before its call nor the call organizer's is lost to them.
TEST_F(Assistants, HeldAsksStayBoundedAndKeepTheOnesThatCanBeShown) {
  auto ask = [&](const QString& meeting, const QString& from) {
    wire.deliver(kGroup, from, askOf(meeting, from, kGroup, {"me"}));
  };
  ask(kMeeting, "org");
  for (int i = 0; i < 100; ++i) ask(QString::number(0x1000 + i, 16), "eve");
  EXPECT_EQ(a->heldAsks(), 2u);
  call.enter(kMeeting, kGroup, "me", {"me", "org", "eve"});
  ASSERT_TRUE(a->pendingAsk());
  EXPECT_EQ(a->organizerId(), "org");
  call.leave();

  call.enter("0bff", kGroup, "me", {"me", "org"});
  ask("0bff", "org");
  for (int i = 0; i < 3 * int(MeetingAssistants::kMaxAsks); ++i) {
    const QString member = "m" + QString::number(i);
    ask(QString::number(0x2000 + i, 16), member);
    ask("0bff", member);
  }
  EXPECT_LE(a->heldAsks(), MeetingAssistants::kMaxAsks);
  // Back in the call, the organizer's ask is the one shown again.
  call.leave();
  call.enter("0bff", kGroup, "me", {"me", "org"});
  ASSERT_TRUE(a->pendingAsk());
  EXPECT_EQ(a->pendingAsk()->meeting, "0bff");
  EXPECT_EQ(a->organizerId(), "org");
}

TEST_F(Assistants, AControllerMadeDuringACallTakesThatCallsMeeting) {
  call.enter(kMeeting, kGroup, "me", {"me", "ann"});
  build();
  EXPECT_EQ(a->meetingId(), std::optional(kMeeting));
  const auto got = start();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, std::nullopt);
  EXPECT_TRUE(a->organizer());
}

TEST_F(Assistants, StartingTheSecretaryIsRefusedUnlessThisDeviceMayOrganize) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::optional<AssistantRefusal> refusal;
  };
  const std::vector<Case> cases{
      {"no call", [] {}, AssistantRefusal::notInCall},
      {"no local participant",
       [&] { call.enter(kMeeting, kGroup, "me", {"me"}), call.user.reset(); },
       AssistantRefusal::notInCall},
      {"other organizer",
       [&] {
         call.enter(kMeeting, kGroup, "me", {"me", "org"});
         wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {"me"}));
       },
       AssistantRefusal::otherOrganizer},
  };
  for (const Case& c : cases) {
    call.leave();
    bot = kBot;
    wire.sent.clear();
    build();
    c.setup();
    const auto got = start();
    ASSERT_TRUE(got && *got) << c.name;
    EXPECT_EQ(**got, c.refusal) << c.name;
    EXPECT_FALSE(a->organizer()) << c.name;
    EXPECT_TRUE(wire.sent.empty()) << c.name;
    EXPECT_FALSE(a->botChatId()) << c.name;
  }
  // Running already: none, and nothing is sent again.
  call.leave();
  build();
  organize();
  ASSERT_EQ(wire.kinds(), std::vector<QString>{"consent.ask"});
  const auto again = start();
  ASSERT_TRUE(again && *again);
  EXPECT_FALSE(**again);
  EXPECT_EQ(wire.sent.size(), 1u);
}

TEST_F(Assistants, TheOrganizerAsksNewcomersAgainAndTakesOnlyTheirOwnAnswers) {
  organize({"ann"});
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0].chat, kGroup);
  EXPECT_EQ(wire.sent[0].as<ConsentAsk>()->participants, QStringList{"ann"});
  EXPECT_EQ(speech->starts, 1) << "the organizer's own speech starts after the first ask";
  EXPECT_FALSE(a->noOwnTranscript());
  wire.take();

  call.setPeople({"me", "ann", "bob"});
  pump();
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0].as<ConsentAsk>()->participants, (QStringList{"ann", "bob"}));
  wire.take();
  call.setPeople({"me", "bob", "ann"});  // no newcomer
  pump();
  EXPECT_TRUE(wire.sent.empty());

  int changes = 0;
  QObject::connect(a.get(), &MeetingAssistants::changed, [&] { ++changes; });
  wire.deliver("bob", "eve", replyOf("bob", ConsentAnswer::Agree));  // not bob's own
  EXPECT_EQ(changes, 0);
  wire.deliver("bob", "bob", replyOf("bob", ConsentAnswer::Agree, "9999"));  // another meeting
  EXPECT_EQ(changes, 0);
  wire.deliver("bob", "bob", replyOf("bob", ConsentAnswer::Agree));
  EXPECT_EQ(changes, 1);
}

// Zed joins the call after the organizer asked: the organizer asks again, and Zed's own
// answer counts once Zed is in the call, whether it comes after the new ask or before the
// roster here shows Zed. Without Zed's agreement nothing Zed sends is taken, and answers
// of strangers or for another meeting count for nothing.
TEST_F(Assistants, ALateJoinersOwnAnswerCountsOnceTheyAreInTheCall) {
  struct Case {
    const char* name;
    std::optional<ConsentAnswer> answer;
    QString meeting;
    bool answersBeforeRoster;
    bool joins;
    bool taken;
  };
  const std::vector<Case> cases{
      {"agrees after the new ask", ConsentAnswer::Agree, kMeeting, false, true, true},
      {"agrees before the roster shows them", ConsentAnswer::Agree, kMeeting, true, true, true},
      {"declines", ConsentAnswer::Decline, kMeeting, false, true, false},
      {"never answers", std::nullopt, kMeeting, false, true, false},
      {"answers for another meeting", ConsentAnswer::Agree, "9999", false, true, false},
      {"is a stranger who never joins", ConsentAnswer::Agree, kMeeting, true, false, false},
  };
  for (const Case& c : cases) {
    call.leave();
    wire.sent.clear();
    build();
    organize({"ann"});
    const qint64 startedMs = wire.sent.at(0).as<ConsentAsk>()->atMs;
    wire.deliver("ann", "ann", replyOf("ann", ConsentAnswer::Agree));
    wire.take();
    clock->advance(5000);
    auto answer = [&] {
      if (c.answer) wire.deliver("zed", "zed", replyOf("zed", *c.answer, c.meeting));
      pump();
    };
    if (c.answersBeforeRoster) answer();
    if (c.joins) {
      call.setPeople({"me", "ann", "zed"});
      pump();
      ASSERT_EQ(wire.sent.size(), 1u) << c.name;
      EXPECT_EQ(wire.sent[0].as<ConsentAsk>()->participants, (QStringList{"ann", "zed"})) << c.name;
      EXPECT_EQ(wire.sent[0].as<ConsentAsk>()->atMs, startedMs)
          << "every ask carries the secretary's start";
    }
    if (!c.answersBeforeRoster) answer();
    wire.deliver("zed", "zed", partOf("zed", 1, true, {seg(1, 1000, "zed speaks")}));
    wire.deliver("ann", "ann", partOf("ann", 1, true, {seg(1, 0, "ann speaks")}));
    wire.take();
    call.leave();
    pump();
    ASSERT_EQ(wire.kinds(), std::vector<QString>{"transcript"}) << c.name;
    const auto* t = wire.sent[0].as<MeetingTranscript>();
    QStringList said;
    for (const auto& line : t->segments) said << line.text;
    EXPECT_EQ(said.contains("zed speaks"), c.taken) << c.name;
    EXPECT_TRUE(said.contains("ann speaks")) << c.name;
  }
}

// A participant whose ask did not list them yet (they joined after it) answers the
// organizer's newest ask; an answer given before that ask is held until it comes, and
// own speech starts only once the agreement went out.
TEST_F(Assistants, AnAnswerWaitsForAnAskThatListsThisPerson) {
  call.enter(kMeeting, kGroup, "me", {"me", "org"});
  wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {}));
  ASSERT_TRUE(a->asked());
  a->answerConsent(true);
  pump();
  EXPECT_TRUE(a->askAnswered());
  EXPECT_TRUE(wire.sent.empty()) << "the ask on show names nobody";
  EXPECT_EQ(speech->starts, 0);
  // Another organizer's ask, or an ask that still leaves this person out, sends nothing.
  wire.deliver(kGroup, "eve", askOf(kMeeting, "eve", kGroup, {"me"}));
  wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {"bob"}));
  pump();
  EXPECT_TRUE(wire.sent.empty());
  wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {"bob", "me"}));
  pump();
  ASSERT_EQ(wire.kinds(), std::vector<QString>{"consent.answer"});
  EXPECT_EQ(wire.sent[0].chat, "org");
  EXPECT_EQ(wire.sent[0].as<ConsentReply>()->answer, ConsentAnswer::Agree);
  EXPECT_EQ(speech->starts, 1);
  EXPECT_TRUE(a->hearingOwnSpeech());
  call.leave();
  pump();

  // The newest ask already lists this person when they answer: it goes out at once.
  wire.take();
  call.enter("beef", kGroup, "me", {"me", "org"});
  wire.deliver(kGroup, "org", askOf("beef", "org", kGroup, {}));
  wire.deliver(kGroup, "org", askOf("beef", "org", kGroup, {"me"}));
  a->answerConsent(false);
  pump();
  EXPECT_EQ(wire.kinds(), std::vector<QString>{"consent.answer"});

  // An answer still held when the meeting ends is never sent.
  wire.take();
  call.leave();
  call.enter("cafe", kGroup, "me", {"me", "org"});
  wire.deliver(kGroup, "org", askOf("cafe", "org", kGroup, {}));
  a->answerConsent(true);
  pump();
  call.leave();
  pump();
  EXPECT_TRUE(wire.sent.empty());
  EXPECT_EQ(speech->starts, 1);
}

TEST_F(Assistants, PartsFeedTheLiveBatchOnlyWhileAnExpertIsSeated) {
  organize({"ann"});
  wire.deliver("ann", "ann", replyOf("ann", ConsentAnswer::Agree));
  wire.deliver("ann", "ann", partOf("ann", 1, false, {seg(1, 0, "hello")}));
  clock->advance(2000);
  pump();
  EXPECT_EQ(wire.kinds(), std::vector<QString>{"consent.ask"}) << "no expert: no live lines";

  ASSERT_TRUE(addExpert("tax"));
  wire.take();
  for (int n = 2; n <= 4; ++n)
    wire.deliver("ann", "ann", partOf("ann", n, false, {seg(n, n * 1000, "word")}));
  // A part of a pending or strange sender is not taken and not relayed.
  wire.deliver("bob", "bob", partOf("bob", 1, false, {seg(1, 0, "intruder")}));
  clock->advance(1499);
  pump();
  EXPECT_TRUE(wire.sent.empty());
  clock->advance(1);
  pump();
  ASSERT_EQ(wire.sent.size(), 1u);
  const auto* live = wire.sent[0].as<TranscriptLive>();
  ASSERT_TRUE(live);
  EXPECT_EQ(wire.sent[0].chat, kBot);
  EXPECT_EQ(live->host, "me");
  ASSERT_EQ(live->lines.size(), 3u);
  EXPECT_EQ(live->lines[0].name, "ANN");
  EXPECT_EQ(live->lines[2].startMs, 4000);
}

TEST_F(Assistants, AnOrganizedMeetingEndsWithLiveLinesTheEndCommandAndTheTranscript) {
  organize({"ann"});
  wire.deliver("ann", "ann", replyOf("ann", ConsentAnswer::Agree));
  ASSERT_TRUE(addExpert("lawyer"));
  wire.take();
  wire.deliver("ann", "ann", partOf("ann", 1, false, {seg(1, 0, "we agree")}));
  call.leave();
  EXPECT_EQ(a->summaryState(), SummaryState::waiting);
  EXPECT_TRUE(a->experts().empty());
  pump();
  // Ann's last part is still awaited; it reaches the ended meeting's secretary.
  wire.deliver("ann", "ann", partOf("ann", 2, true, {seg(2, 3000, "bye")}));
  pump();
  ASSERT_EQ(wire.kinds(), (std::vector<QString>{"transcript.live", "expert.end", "transcript"}));
  for (const auto& s : wire.sent) EXPECT_EQ(s.chat, kBot);
  EXPECT_EQ(wire.sent[0].message->meeting, kMeeting);
  const auto* transcript = wire.sent[2].as<MeetingTranscript>();
  ASSERT_TRUE(transcript);
  ASSERT_EQ(transcript->segments.size(), 2u);
  EXPECT_EQ(transcript->segments[1].text, "bye");
  const QString liveName = wire.sent[0].fileName, endName = wire.sent[1].fileName;
  EXPECT_NE(liveName.section('-', -1), endName.section('-', -1)) << "each file has its own counter";

  // The summary counts only from the bot chat.
  wire.deliver("g:team", kBot, summaryOf());
  pump();
  EXPECT_EQ(a->summaryState(), SummaryState::waiting);
  fromBot(summaryOf());
  EXPECT_EQ(a->summaryState(), SummaryState::ready);

  wire.take();
  a->publishSummaryIn("en");
  pump();
  EXPECT_EQ(a->summaryState(), SummaryState::sent);
  ASSERT_EQ(wire.sent.size(), 2u);
  EXPECT_EQ(wire.sent[0].chat, kGroup);
  EXPECT_TRUE(wire.sent[0].text.contains("Budget"));
  EXPECT_EQ(wire.sent[1].fileName, "Transcript.txt");
  EXPECT_TRUE(wire.sent[1].text.contains("we agree"));
  // Publishing again in any state but ready does nothing.
  wire.take();
  a->publishSummaryIn("en");
  pump();
  EXPECT_TRUE(wire.sent.empty());
}

TEST_F(Assistants, PublishingFailureKeepsTheSummaryReadyAndShowsTheError) {
  organize({"ann"});
  wire.deliver("ann", "ann", replyOf("ann", ConsentAnswer::Agree));
  wire.deliver("ann", "ann", partOf("ann", 1, true, {seg(1, 0, "done")}));
  call.leave();
  pump();
  fromBot(summaryOf());
  ASSERT_EQ(a->summaryState(), SummaryState::ready);
  wire.failNext = 1;
  a->publishSummaryIn("en");
  pump();
  EXPECT_EQ(a->summaryState(), SummaryState::ready);
  EXPECT_EQ(a->shownError(), "offline");
  EXPECT_TRUE(logs.contains("secretary: publish failed (offline)"));
  a->dismissSummary();
  fromBot(summaryOf());
  EXPECT_EQ(a->summaryState(), SummaryState::none)
      << "a summary after the card was closed is ignored";
}

TEST_F(Assistants, WithNobodyElseAgreeingTheSummaryCardGoesAway) {
  organize({"ann"});
  wire.deliver("ann", "ann", replyOf("ann", ConsentAnswer::Decline));
  call.leave();
  pump();
  EXPECT_EQ(a->summaryState(), SummaryState::none);
  EXPECT_FALSE(a->summarySecretary());
  EXPECT_EQ(wire.kinds(), std::vector<QString>{"consent.ask"});
}

TEST_F(Assistants, AParticipantAnswersOnceAndIsTranscribedOnlyWithConsent) {
  call.enter(kMeeting, kGroup, "me", {"me", "org"});
  wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {"me"}));
  ASSERT_TRUE(a->asked());
  // A newer ask is stored but the pending one stays.
  const Msg first = a->pendingAsk();
  wire.deliver(kGroup, "org", askOf(kMeeting, "org", kGroup, {"me", "bob"}));
  EXPECT_EQ(a->pendingAsk(), first);

  a->answerConsent(true);
  a->answerConsent(false);  // the second answer does nothing
  pump();
  EXPECT_TRUE(a->askAnswered());
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0].chat, "org") << "the answer goes privately to the organizer";
  EXPECT_EQ(wire.sent[0].as<ConsentReply>()->answer, ConsentAnswer::Agree);
  ASSERT_EQ(speech->sources.size(), 1u);
  EXPECT_TRUE(a->hearingOwnSpeech());
  EXPECT_FALSE(a->noOwnTranscript());

  wire.take();
  call.leave();
  EXPECT_TRUE(speech->sources[0]->closed()) << "the source stops with the meeting";
  pump();
  ASSERT_EQ(wire.kinds(), std::vector<QString>{"transcript.part"});
  EXPECT_TRUE(wire.sent[0].as<TranscriptPart>()->isFinal);

  // Declining starts nothing.
  wire.take();
  wire.deliver(kGroup, "org", askOf("beef", "org", kGroup, {"me"}));
  call.enter("beef", kGroup, "me", {"me", "org"});
  a->answerConsent(false);
  pump();
  EXPECT_EQ(speech->starts, 1);
  call.leave();
  pump();
  EXPECT_EQ(wire.kinds(), std::vector<QString>{"consent.answer"});
}

TEST_F(Assistants, WithoutSpeechRecognitionTheNoTranscriberNoteShows) {
  speech->canStart = false;
  organize({"ann"});
  EXPECT_EQ(speech->starts, 1);
  EXPECT_TRUE(a->noOwnTranscript());
  EXPECT_FALSE(a->hearingOwnSpeech());
  call.leave();
  EXPECT_FALSE(a->noOwnTranscript());
}

TEST_F(Assistants, PlansRunForTheirOwnChatWhileFresh) {
  struct Case {
    const char* name;
    QString chat;
    int ageS;
    bool started;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{"fresh", kGroup, 120, true, false},
                                         {"stale", kGroup, 121, false, false},
                                         {"other chat", "g:other", 0, false, true}}) {
    call.leave();
    wire.sent.clear();
    build();
    a->planFor(c.chat, false, {"tax", "lawyer", "pm", "rnd"}, clock->now().toUTC());
    ASSERT_EQ(a->pending()->experts.size(), 3u);
    clock->advance(c.ageS * 1000);
    call.enter(kMeeting, kGroup, "me", {"me", "ann"});
    pump();
    EXPECT_EQ(a->organizer(), c.started) << c.name;
    EXPECT_EQ(a->experts().size(), c.started ? 3u : 0u) << c.name;
    EXPECT_EQ(a->pending().has_value(), c.kept) << c.name;
  }
}

TEST_F(Assistants, DisposingDuringAMeetingSendsNothing) {
  organize({"ann"});
  wire.take();
  a->dispose();
  call.leave();
  wire.deliver(kBot, kBot, summaryOf());
  pump();
  EXPECT_TRUE(wire.sent.empty());
}

}  // namespace
}  // namespace orlind::app
