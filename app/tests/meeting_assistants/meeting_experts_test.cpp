// The AI experts of a meeting: seats and their cap, the commands into the bot chat, the
// events from it (hostile ones included), the relay to the participants and the tiles.

#include <gtest/gtest.h>

#include "shell/simulation_clock.h"
#include "meeting_assistants/assistants_support.h"

namespace orlind::app {
namespace {

using testing::FakeCall;
using testing::FakeSpeech;
using testing::FakeWire;
using testing::pump;
using Refusal = MeetingAssistants::Refusal;

const QString kGroup = "g:team";
const QString kBot = "bot-mine";
const QString kMeeting = "ab12";

// Fills in just the fields that route an event. The pointer is to a non-const event, so a test can
// add seq, text or names before delivery.
std::shared_ptr<ExpertEvent> eventOf(ExpertEventType type, const QString& role) {
  auto e = std::make_shared<ExpertEvent>();
  e->meeting = kMeeting;
  e->type = type;
  e->role = role;
  return e;
}

// Runs one MeetingAssistants against fakes: wire records what is sent and delivers what comes in,
// call records the tiles, and the manual clock drives both timestamps and timers. The object holds
// raw pointers to wire and call, so it is declared last and destroyed first.
struct Experts : ::testing::Test {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  FakeWire wire;
  FakeCall call;
  std::optional<QString> bot = kBot;
  std::unique_ptr<MeetingAssistants> a;

  void SetUp() override {
    // botChat reads the bot field at each call, so a test can take the bot away after this setup.
    a = std::make_unique<MeetingAssistants>(MeetingAssistantsParts{
        .wire = &wire,
        .call = &call,
        .speech = std::make_shared<FakeSpeech>(),
        .voice = nullptr,
        .language = [] { return QStringLiteral("en"); },
        .clock = [c = clock] { return c->now().toMSecsSinceEpoch(); },
        .botChat = [this] { return bot; },
        .nameOf = [](const QString&, const QString& user) { return user; },
        .timers = clock,
        .log = {},
    });
    call.enter(kMeeting, kGroup, "me", {"me", "ann"});
  }
  // Three layers: the outer optional says whether the callback ran, the result whether messaging
  // worked, and the inner value holds a refusal or is empty when the expert was accepted. The
  // callback writes to a local, so the reply has to come before pump() returns.
  std::optional<MessagingResult<Refusal>> add(const QString& role, const QString& name = {}) {
    std::optional<MessagingResult<Refusal>> got;
    a->addExpert(role, name, "about", [&](auto r) { got = r; });
    pump();
    return got;
  }
  // The defaults play the bot in its own chat; tests override them to send the same event from the
  // group or from another person.
  void fromBot(std::shared_ptr<ExpertEvent> e, const QString& chat = kBot,
               const QString& sender = kBot) {
    wire.deliver(chat, sender, std::move(e));
    pump();
  }
  QStringList keys() const {
    QStringList out;
    for (const ExpertSeat& s : a->experts()) out << s.role;
    return out;
  }
  // Returns null for an unknown key. The static copy keeps the seat alive after the return, but
  // the next call overwrites it, so use the pointer at once and don't hold it across calls.
  const ExpertSeat* seat(const QString& key) const {
    static std::vector<ExpertSeat> held;
    held = a->experts();
    for (const ExpertSeat& s : held)
      if (s.role == key) return &s;
    return nullptr;
  }
};

TEST_F(Experts, TheFirstExpertStartsTheSecretaryAndSeatsAreCappedAtThree) {
  bot.reset();
  auto got = add("tax");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, AssistantRefusal::noBot);
  EXPECT_TRUE(a->experts().empty());
  EXPECT_TRUE(wire.sent.empty());

  // The refused attempt left nothing behind, so this is still the first expert: it makes "me" the
  // organizer, and consent.ask goes out before the invite. The checks on sent[1] rely on that
  // order.
  bot = kBot;
  got = add("tax");
  ASSERT_TRUE(got && *got && !**got);
  EXPECT_TRUE(a->organizer());
  ASSERT_EQ(wire.kinds(), (std::vector<QString>{"consent.ask", "expert.invite"}));
  const auto* invite = wire.sent[1].as<ExpertCommand>();
  EXPECT_EQ(wire.sent[1].chat, kBot);
  EXPECT_EQ(invite->role, "tax");
  EXPECT_EQ(invite->host, "me");
  ASSERT_EQ(call.tiles.size(), 1u);
  EXPECT_EQ(call.tiles[0].id, "expert:tax");
  EXPECT_EQ(call.tiles[0].name, "💰 Tax");
  EXPECT_EQ(call.tiles[0].kind, calls::MeetingTileKind::assistant);

  // Empties the record of sent messages, so the checks below see just what follows.
  wire.take();
  got = add("tax");  // seated already: nothing sent
  ASSERT_TRUE(got && *got && !**got);
  EXPECT_TRUE(wire.sent.empty());
  ASSERT_TRUE(add("lawyer"));
  ASSERT_TRUE(add("pm"));
  // A new role, a seated one and a custom one. "tax" was accepted again while it was the sole
  // seat, but is refused at three, so the cap comes before the check for a seated role.
  for (const char* role : {"rnd", "tax", ""}) {
    got = add(role, "Coach");
    ASSERT_TRUE(got && *got) << role;
    EXPECT_EQ(**got, AssistantRefusal::tooMany) << role;
  }
  EXPECT_EQ(keys(), (QStringList{"tax", "lawyer", "pm"}));
  EXPECT_EQ(wire.kinds(), (std::vector<QString>{"expert.invite", "expert.invite"}));
}

TEST_F(Experts, CustomExpertsTakeCounterKeysAndTheBotsKeyOnJoining) {
  ASSERT_TRUE(a->organizer() == false);
  ASSERT_TRUE(add("", "Coach"));
  // The second custom expert takes two numbers from the counter, first its key and then its
  // message file. If before is 3, the key is custom-4 and the file name ends in -5.json.
  const qint64 before = a->counter();
  ASSERT_TRUE(add("", "Mentor"));
  EXPECT_EQ(keys(), (QStringList{"custom-1", QString("custom-%1").arg(before + 1)}));
  const auto* invite = wire.sent.back().as<ExpertCommand>();
  EXPECT_EQ(invite->role, "");
  EXPECT_EQ(invite->custom.name, "Mentor");
  EXPECT_TRUE(wire.sent.back().fileName.endsWith(QString("-%1.json").arg(before + 2)));
  EXPECT_EQ(seat("custom-1")->emoji, "🎓");

  // The bot knows the first one as "custom-42": it replaces that seat, at the end.
  auto joined = eventOf(ExpertEventType::Joined, "custom-42");
  joined->names = {{"en", "Coach Pro"}};
  joined->emoji = "🏋";
  fromBot(joined);
  // Still two seats, so the bot's key took the place of custom-1 and did not add a third seat.
  ASSERT_EQ(keys().size(), 2);
  EXPECT_EQ(keys().last(), "custom-42");
  EXPECT_EQ(seat("custom-42")->nameIn("en"), "Coach Pro");
  EXPECT_EQ(seat("custom-42")->emoji, "🏋");
  EXPECT_TRUE(seat("custom-42")->joined);
}

TEST_F(Experts, EventsMoveTheSeatsAndHostileOnesChangeNothing) {
  ASSERT_TRUE(add("tax"));
  wire.take();
  struct Step {
    const char* name;
    std::function<std::shared_ptr<ExpertEvent>()> event;
    std::function<void()> check;
  };
  // The steps share one object and build on each other: "speaking" can clear the thinking mark and
  // the count of 2 because earlier steps set them. Reordering them changes what the checks prove.
  const std::vector<Step> steps{
      {"joined", [] { return eventOf(ExpertEventType::Joined, "tax"); },
       [&] { EXPECT_TRUE(seat("tax")->joined); }},
      {"badge 5",
       [] {
         auto e = eventOf(ExpertEventType::Badge, "tax");
         // Sequence 5 becomes the latest for this seat, so the next step's badge with sequence 4
         // and count 9 comes too late and the count stays 2.
         e->seq = 5, e->count = 2;
         return e;
       },
       [&] { EXPECT_EQ(call.tiles.at(0).points, 2); }},
      {"older badge 4",
       [] {
         auto e = eventOf(ExpertEventType::Badge, "tax");
         e->seq = 4, e->count = 9;
         return e;
       },
       [&] { EXPECT_EQ(seat("tax")->count, 2); }},
      {"badge for nobody",
       [] {
         auto e = eventOf(ExpertEventType::Badge, "ghost");
         // The high sequence rules out staleness as the reason for ignoring this badge; what stops
         // it is that "ghost" has no seat.
         e->seq = 99, e->count = 9;
         return e;
       },
       [&] { EXPECT_EQ(keys(), QStringList{"tax"}); }},
      {"thinking for nobody", [] { return eventOf(ExpertEventType::Thinking, "ghost"); },
       [&] { EXPECT_EQ(keys(), QStringList{"tax"}); }},
      {"speaking for nobody", [] { return eventOf(ExpertEventType::Speaking, "ghost"); },
       [&] { EXPECT_FALSE(a->shownAnswer()); }},
      {"left for nobody", [] { return eventOf(ExpertEventType::Left, "ghost"); },
       [&] { EXPECT_EQ(keys(), QStringList{"tax"}); }},
      {"error without role",
       [] {
         auto e = eventOf(ExpertEventType::Error, "");
         e->reason = "quota";
         return e;
       },
       [&] {
         EXPECT_EQ(a->shownError(), "quota");
         EXPECT_EQ(keys(), QStringList{"tax"});
       }},
      {"thinking", [] { return eventOf(ExpertEventType::Thinking, "tax"); },
       [&] { EXPECT_TRUE(seat("tax")->thinking); }},
      {"speaking",
       [] {
         auto e = eventOf(ExpertEventType::Speaking, "tax");
         e->text = "File by May.";
         e->sources = {{"Law", "https://a.example/1"}, {"Guide", "https://b.example/2"}};
         return e;
       },
       [&] {
         ASSERT_TRUE(a->shownAnswer());
         EXPECT_EQ(a->shownAnswer()->text, "File by May.");
         EXPECT_EQ(a->shownAnswer()->name, "Tax");
         EXPECT_FALSE(seat("tax")->thinking);
         EXPECT_EQ(seat("tax")->count, 0);
       }},
      {"left", [] { return eventOf(ExpertEventType::Left, "tax"); },
       [&] { EXPECT_TRUE(keys().isEmpty()); }},
  };
  for (const Step& s : steps) {
    // Compared per step, since even an event that changes no seat must refresh the tiles.
    const int before = call.tileUpdates;
    fromBot(s.event());
    s.check();
    EXPECT_GT(call.tileUpdates, before) << s.name << ": the tiles are refreshed";
    // An ASSERT inside a check returns from its lambda alone, so the test is stopped here before
    // later steps run on a wrong state.
    if (HasFailure()) FAIL() << "at step " << s.name;
  }
  // The organizer relayed joined, speaking and left (also for unknown seats) to the group.
  std::vector<QString> relayed;
  // wire was emptied before the loop, so these are all relays. Badge, thinking and error events
  // are absent: they stay with the organizer.
  for (const auto& s : wire.sent) {
    EXPECT_EQ(s.chat, kGroup);
    relayed.push_back(s.kind() + " " + s.as<ExpertEvent>()->role);
  }
  EXPECT_EQ(relayed,
            (std::vector<QString>{"expert.joined tax", "expert.speaking ghost", "expert.left ghost",
                                  "expert.speaking tax", "expert.left tax"}));
  // Events from any chat but the bot chat, or of another meeting, are not taken.
  auto outside = eventOf(ExpertEventType::Joined, "pm");
  // Each rule is tried by itself: first the right meeting from the wrong chat, then the right chat
  // with the wrong meeting.
  fromBot(outside, kGroup, "ann");
  auto other = eventOf(ExpertEventType::Joined, "pm");
  other->meeting = "ffff";
  fromBot(other);
  EXPECT_TRUE(keys().isEmpty());
}

TEST_F(Experts, AnAnswerOnTheOrganizerIsAnExpertLineOfTheTranscript) {
  ASSERT_TRUE(add("tax"));
  // Ann's agreement answers the consent.ask that adding the first expert sent, so it has to follow
  // add().
  wire.deliver("ann", "ann", [] {
    auto r = std::make_shared<ConsentReply>();
    r->meeting = kMeeting, r->user = "ann", r->answer = ConsentAnswer::Agree;
    return r;
  }());
  fromBot(eventOf(ExpertEventType::Joined, "tax"));
  // The clock has not moved until now, so the answer's line starts at 5000 ms.
  clock->advance(5000);
  auto speaking = eventOf(ExpertEventType::Speaking, "tax");
  speaking->text = "File by May.";
  // The transcript names the expert in the answer's language, hence "Налоги", although the
  // interface language is "en".
  speaking->lang = "ru";
  speaking->sources = {{"Law", "https://a.example/1"}, {"Guide", "https://b.example/2"}};
  fromBot(speaking);
  wire.take();
  call.leave();
  pump();
  // Moves the manual clock far enough to end the wait for ann, after which the transcript goes out
  // without her part.
  clock->advance(60'000);  // ann's last part never comes
  pump();
  // t points into a message, so this copy keeps that message alive for the checks below.
  const auto transcripts = wire.sent;
  const MeetingTranscript* t = nullptr;
  for (const auto& s : transcripts)
    if (s.as<MeetingTranscript>()) t = s.as<MeetingTranscript>();
  ASSERT_TRUE(t) << "ann agreed, so the meeting has a transcript";
  ASSERT_EQ(t->segments.size(), 1u);
  const TranscriptLine& line = t->segments[0];
  EXPECT_EQ(line.speaker, "expert:tax");
  EXPECT_EQ(line.name, "💰 Налоги");
  EXPECT_EQ(line.source, SegmentSource::Expert);
  EXPECT_EQ(line.startMs, 5000);
  // The sources follow the text in one pair of brackets, title before address, separated by
  // semicolons.
  EXPECT_EQ(line.text, "File by May. [Law https://a.example/1; Guide https://b.example/2]");
}

TEST_F(Experts, FloorAndDismissSendTheirCommandsOnlyForSeatsThatCount) {
  ASSERT_TRUE(add("tax"));
  wire.take();
  // add() gives a seat at once, but the floor needs joined, which the bot's event sets.
  a->giveFloor("tax");  // not joined yet
  a->dismissExpert("ghost");
  pump();
  EXPECT_TRUE(wire.sent.empty());

  fromBot(eventOf(ExpertEventType::Joined, "tax"));
  // Drops the expert.joined relay that the event above caused.
  wire.take();
  a->giveFloor("tax");
  pump();
  ASSERT_EQ(wire.kinds(), std::vector<QString>{"expert.floor"});
  EXPECT_EQ(wire.sent[0].as<ExpertCommand>()->via, "button");
  // The seat is marked as thinking by the command itself, before any event from the bot.
  EXPECT_TRUE(seat("tax")->thinking);

  wire.take();
  a->dismissExpert("tax");
  pump();
  // Dismissing does not wait for the bot: the command goes to its chat, and the group is told in
  // the same go that the expert left.
  ASSERT_EQ(wire.kinds(), (std::vector<QString>{"expert.dismiss", "expert.left"}));
  EXPECT_EQ(wire.sent[0].chat, kBot);
  EXPECT_EQ(wire.sent[1].chat, kGroup);
  EXPECT_EQ(wire.sent[1].as<ExpertEvent>()->reason, "dismissed");
  EXPECT_TRUE(call.tiles.empty());
}

TEST_F(Experts, AParticipantTakesOnlyWhatItsOrganizerRelayed) {
  call.leave();
  // The ask arrives while "me" is outside the call, so it has to be kept until enter() for asked()
  // to hold. It also names "org" as the organizer whose relays count.
  wire.deliver(kGroup, "org", [] {
    auto ask = std::make_shared<ConsentAsk>();
    ask->meeting = kMeeting, ask->organizer = "org", ask->chat = kGroup, ask->participants = {"me"};
    return ask;
  }());
  call.enter(kMeeting, kGroup, "me", {"me", "org"});
  ASSERT_TRUE(a->asked());
  // The chat and the meeting are right here, so the sender alone decides: ann's event is dropped
  // and the same one from "org" gives a seat.
  fromBot(eventOf(ExpertEventType::Joined, "tax"), kGroup, "ann");  // not the organizer
  EXPECT_TRUE(keys().isEmpty());
  fromBot(eventOf(ExpertEventType::Joined, "tax"), kGroup, "org");
  EXPECT_EQ(keys(), QStringList{"tax"});
  auto speaking = eventOf(ExpertEventType::Speaking, "tax");
  speaking->text = "Hi";
  fromBot(speaking, kGroup, "org");
  ASSERT_TRUE(a->shownAnswer());
  EXPECT_TRUE(wire.sent.empty()) << "a participant relays nothing and writes no line";
  a->closeAnswer();
  EXPECT_FALSE(a->shownAnswer());
}

}  // namespace
}  // namespace orlind::app
