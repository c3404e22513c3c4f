#include <gtest/gtest.h>

#include "calls/group/group_call_system.h"
#include "calls/ui/group_call_controller_view.h"
#include "group_calls/fake_mesh.h"

namespace orlind::app::calls::testing {
namespace {

using Kind = GroupCallSignalKind;
using Phase = GroupCallPhase;
using P = GroupCallParticipant;

std::optional<CallOutcome> outcome(const Member& m) {
  if (m.calls.records.empty()) return std::nullopt;
  return m.calls.records.back().outcome;
}

const QByteArray kCall(16, '\x11');

TEST(GroupCallRinging, RingsEndsUnansweredAndSkipsWhatCannotRing) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  auto& bob = *mesh[1].controller;
  mesh[1].transport.deliver(mesh.signal(0, Kind::ring, kCall, true));
  EXPECT_EQ(bob.phase(), Phase::ringing);
  EXPECT_EQ(bob.ringerId(), "ann:1");
  EXPECT_TRUE(bob.video());
  mesh.advance(44'900);
  EXPECT_EQ(bob.phase(), Phase::ringing);
  mesh.advance(200);
  EXPECT_EQ(bob.phase(), Phase::idle);
  EXPECT_EQ(outcome(mesh[1]), CallOutcome::missed);
  EXPECT_TRUE(mesh[1].sentOf(Kind::leave).empty()) << "a ring that ends says nothing to the others";

  // A stale ring, or one that finds the one-to-one call busy, is recorded as missed at once.
  auto stale = mesh.signal(0, Kind::ring, QByteArray(16, '\x12'));
  stale.stale = true;
  mesh[1].transport.deliver(stale);
  EXPECT_EQ(bob.phase(), Phase::idle);
  EXPECT_EQ(mesh[1].skipped, 1);
  EXPECT_EQ(mesh[1].calls.records.size(), 2u);
}

TEST(GroupCallRinging, AnotherOwnDeviceAnsweringStopsTheRingWithoutACallLine) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"bob", 2}});
  mesh[1].transport.deliver(mesh.signal(0, Kind::ring, kCall));
  ASSERT_EQ(mesh[1].controller->phase(), Phase::ringing);
  auto answered = mesh.signal(2, Kind::join, kCall);
  answered.fromOwnDevice = true;
  mesh[1].transport.deliver(answered);
  EXPECT_EQ(mesh[1].controller->phase(), Phase::idle);
  EXPECT_TRUE(mesh[1].calls.records.empty());
  mesh.advance(46'000);
  EXPECT_TRUE(mesh[1].calls.records.empty()) << "the ring timer died with the ring";
}

TEST(GroupCallRinging, DeclineTellsEveryoneAndTheRingerLeavingEndsIt) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh[1].transport.deliver(mesh.signal(0, Kind::ring, kCall));
  mesh[1].controller->decline();
  EXPECT_EQ(mesh[1].sentOf(Kind::decline).size(), 1u);
  EXPECT_EQ(mesh[1].transport.sent.back().recipients, QStringList{});
  EXPECT_EQ(outcome(mesh[1]), CallOutcome::declined);

  const QByteArray second(16, '\x13');
  mesh[1].transport.deliver(mesh.signal(0, Kind::ring, second));
  mesh[1].transport.deliver(mesh.signal(0, Kind::leave, second));
  EXPECT_EQ(mesh[1].controller->phase(), Phase::idle);
  EXPECT_EQ(outcome(mesh[1]), CallOutcome::missed);
}

TEST(GroupCallStart, RingsBeforeItAnnouncesAndEndsAloneAfterAMinute) {
  FakeMesh mesh({{"ann", 1}});
  auto& ann = *mesh[0].controller;
  mesh[0].transport.failWith.reset();
  ann.start(mesh.chat, "Ann started a call", false);
  mesh.pump();
  EXPECT_EQ(ann.phase(), Phase::active);
  EXPECT_TRUE(ann.outgoing());
  EXPECT_EQ(ann.ringerId(), "ann:1");
  ASSERT_FALSE(mesh[0].transport.sent.empty());
  EXPECT_EQ(mesh[0].transport.sent.front().signal.kind, Kind::ring);
  ASSERT_EQ(mesh[0].transport.announcements.size(), 1u);
  EXPECT_EQ(mesh[0].transport.announcements[0].notice, "Ann started a call");
  EXPECT_EQ(ann.callId()->size(), 16);
  mesh.advance(59'900);
  EXPECT_EQ(ann.phase(), Phase::active);
  mesh.advance(200);
  EXPECT_EQ(ann.phase(), Phase::idle);
  EXPECT_EQ(outcome(mesh[0]), CallOutcome::noAnswer);
  EXPECT_EQ(mesh[0].calls.records.back().durationMs, 0);
  EXPECT_EQ(mesh[0].sentOf(Kind::leave).size(), 1u);
  EXPECT_EQ(mesh[0].mic->holders(), 0) << "the microphone is given back";
}

TEST(GroupCallStart, FailuresToSendOrAnnounceAreLoggedAndTheCallGoesOn) {
  FakeMesh mesh({{"ann", 1}});
  mesh[0].transport.failWith = CallTransportError{CallTransportErrorKind::network, "offline"};
  mesh[0].controller->start(mesh.chat, "notice", false);
  mesh.pump();
  EXPECT_EQ(mesh[0].controller->phase(), Phase::active);
  EXPECT_TRUE(mesh[0].loggedWith("group call signal GroupCallSignalKind.ring: "));
  EXPECT_TRUE(mesh[0].loggedWith("group call notice: "));
  mesh[0].controller->leave();
  EXPECT_TRUE(mesh[0].loggedWith("group call signal GroupCallSignalKind.leave: "));
  EXPECT_EQ(outcome(mesh[0]), CallOutcome::canceled);
}

TEST(GroupCallHeard, RemembersLiveCallsPerChatForSixMinutes) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  auto& bob = *mesh[1].controller;
  auto join = mesh.signal(0, Kind::join, kCall, true);
  join.roster = {{"cat", 4}};
  mesh[1].transport.deliver(join);
  auto h = bob.heardIn(mesh.chat);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->callId, kCall);
  EXPECT_EQ(h->count, 1) << "cat is only named by ann: nothing vouches for it";
  EXPECT_TRUE(h->video);
  EXPECT_FALSE(bob.heardIn("g:other"));
  // Only a ring or a join starts a record.
  auto media = mesh.signal(0, Kind::media, kCall);
  media.chatId = "g:quiet";
  mesh[1].transport.deliver(media);
  EXPECT_FALSE(bob.heardIn("g:quiet"));
  mesh.clock->advance(359'000);
  EXPECT_TRUE(bob.heardIn(mesh.chat));
  mesh.clock->advance(1'000);
  EXPECT_FALSE(bob.heardIn(mesh.chat));

  // A signal of this device itself changes nothing, not even what was heard.
  auto own = mesh.signal(1, Kind::join, QByteArray(16, '\x21'));
  own.chatId = "g:mine";
  mesh[1].transport.deliver(own);
  EXPECT_FALSE(bob.heardIn("g:mine"));
}

// Member `dead` is killed outright: it sends nothing more, and the connections of `in` to
// it fall silent.
void kill(FakeMesh& mesh, size_t dead, std::initializer_list<size_t> in) {
  mesh.carry = [who = mesh[dead].who](const Member& from, const Member&,
                                      const GroupCallSignalOut&) { return from.who != who; };
  for (size_t i : in) mesh.connectionOf(i, dead)->forceState(rtc::RtcConnectionState::disconnected);
}

// Those outside a call count a member the call dropped for silence only until the members
// say who is left, not for as long as a heard call lives; once they have left, nothing is offered.
TEST(GroupCallHeard, AMemberTheCallDropsIsNoLongerCountedOutside) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}});
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  auto& dan = *mesh[3].controller;
  dan.decline();
  for (size_t i : {1u, 2u}) mesh[i].controller->join(false);
  mesh.advance(1'000);
  ASSERT_EQ(dan.heardIn(mesh.chat)->count, 3);

  kill(mesh, 2, {0, 1});
  mesh.advance(int(GroupCallTimings::kTroubleMs) + 2'500);
  for (size_t i : {0u, 1u}) ASSERT_FALSE(mesh[i].controller->roster()->has(mesh[2].who)) << i;
  ASSERT_TRUE(dan.heardIn(mesh.chat));
  EXPECT_EQ(dan.heardIn(mesh.chat)->count, 2) << "ann and bob";
  mesh[0].controller->leave();
  mesh[1].controller->leave();
  mesh.pump();
  EXPECT_FALSE(dan.heardIn(mesh.chat)) << "nobody is left in the call";
}

// Ann and bob in a call that cat heard of and declined, long enough that their own joins
// no longer keep them counted outside; dan never in it.
void inACallCatDeclined(FakeMesh& mesh) {
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh[2].controller->decline();
  mesh[1].controller->join(false);
  mesh.advance(1'000);
  ASSERT_EQ(mesh[2].controller->heardIn(mesh.chat)->count, 2);
  mesh.advance(int(GroupCallRoster::kFreshMs));
}

// A member's list that leaves out members who are in the call makes them look gone outside
// only until they answer it, and answer they do, at most one list per short while.
TEST(GroupCallHeard, AListThatLeavesOutLiveMembersIsAnsweredByThem) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}});
  ASSERT_NO_FATAL_FAILURE(inACallCatDeclined(mesh));
  auto& cat = *mesh[2].controller;
  // dan, never in the call, says it is and names nobody else, twice at once.
  const auto lie = mesh.signal(3, Kind::join, *mesh[0].controller->callId());
  for (int round = 0; round < 2; ++round) {
    for (size_t i : {0u, 1u, 2u}) mesh[i].transport.deliver(lie);
    mesh.pump();
  }
  mesh.advance(GroupCallTimings::kReannounceMs);
  ASSERT_TRUE(cat.heardIn(mesh.chat));
  EXPECT_EQ(cat.heardIn(mesh.chat)->count, 3) << "ann and bob, and dan who signalled itself";
  EXPECT_EQ(mesh[0].controller->phase(), Phase::active);
}

// A member that keeps sending lists that leave the others out gets each one's answer at most
// once per its window, not one every few seconds from every device; those outside still
// count the live members all along.
TEST(GroupCallHeard, OneMembersListsThatLeaveOthersOutAreAnsweredOncePerWindow) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}});
  ASSERT_NO_FATAL_FAILURE(inACallCatDeclined(mesh));
  auto& cat = *mesh[2].controller;
  const auto toAll = [](const Member& m) {
    size_t n = 0;
    for (const auto& s : m.sentOf(Kind::join)) n += s.toDevice == 0 ? 1 : 0;
    return n;
  };
  const size_t annBefore = toAll(mesh[0]), bobBefore = toAll(mesh[1]);
  constexpr int kSeconds = 60;
  for (int second = 0; second < kSeconds; ++second) {
    const auto lie = mesh.signal(3, Kind::join, *mesh[0].controller->callId());
    for (size_t i : {0u, 1u, 2u}) mesh[i].transport.deliver(lie);
    mesh.pump();
    ASSERT_TRUE(cat.heardIn(mesh.chat));
    ASSERT_EQ(cat.heardIn(mesh.chat)->count, 3) << "ann and bob, and dan, at second " << second;
    mesh.advance(1'000);
  }
  // Each window's first list is answered, and the call says once who is left when it drops
  // dan, who never connects.
  const size_t most = kSeconds * 1'000 / GroupCallTimings::kAnswerListMs + 2;
  EXPECT_LE(toAll(mesh[0]) - annBefore, most);
  EXPECT_LE(toAll(mesh[1]) - bobBefore, most);
  EXPECT_GE(toAll(mesh[0]) - annBefore, most - 1);
  EXPECT_EQ(mesh[0].controller->phase(), Phase::active);
}

// A person who joins a call does not try the members the others dropped: neither one who
// heard of the call outside it nor one it still rings for.
TEST(GroupCallMesh, AJoinerDoesNotTryAMemberTheOthersDropped) {
  for (const bool fromBanner : {false, true}) {
    SCOPED_TRACE(fromBanner ? "joined from what was heard" : "answered while ringing");
    FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
    mesh[0].controller->start(mesh.chat, "n", false);
    mesh.pump();
    auto& bob = *mesh[1].controller;
    if (fromBanner) bob.decline();
    mesh[2].controller->join(false);
    mesh.advance(1'000);
    ASSERT_TRUE(mesh.connectionOf(0, 2));
    kill(mesh, 2, {0});
    mesh.advance(int(GroupCallTimings::kTroubleMs) + 2'500);
    ASSERT_FALSE(mesh[0].controller->roster()->has(mesh[2].who));
    if (fromBanner) {
      bob.joinHeard(mesh.chat, false);
    } else {
      ASSERT_EQ(bob.phase(), Phase::ringing);
      bob.join(false);
    }
    mesh.advance(1'000);
    EXPECT_EQ(bob.phase(), Phase::active);
    EXPECT_EQ(bob.participantIds(), QStringList({"ann:1", "bob:1"}));
    EXPECT_FALSE(bob.pairState(mesh[2].who));
  }
}

// A member names made-up devices in its join. They show, and a device in the call calls
// them, but only the participants something vouches for (their own signal, or a connection
// that came up) count: the call is not "full" for a person it rings for, nor for one who
// heard of it and joins from the banner. Once in, the made-up ones leave the roster when
// their connections never come up.
TEST(GroupCallHeard, NamedParticipantsNobodyVouchesForFillNoCall) {
  for (const bool fromBanner : {false, true}) {
    SCOPED_TRACE(fromBanner ? "joined from what was heard" : "answered while ringing");
    FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
    mesh[0].controller->start(mesh.chat, "n", false);
    mesh.pump();
    auto& cat = *mesh[2].controller;
    if (fromBanner) cat.decline();
    mesh[1].controller->join(false);
    mesh.advance(1'000);
    auto listing = mesh.signal(1, Kind::join, *mesh[0].controller->callId());
    listing.roster = {mesh[0].who, P{"gus", 1}, P{"hal", 1}, P{"ivy", 1}, P{"jon", 1}};
    mesh[2].transport.deliver(listing);
    QStringList said;
    GroupCallEntry entry;
    entry.controller = &cat;
    entry.say = [&](const QString& key) { said << key; };
    if (fromBanner) {
      const auto heard = cat.heardIn(mesh.chat);
      ASSERT_TRUE(heard);
      EXPECT_EQ(heard->count, 2) << "ann and bob";
      joinGroupCall(entry, *heard);
    } else {
      ASSERT_EQ(cat.phase(), Phase::ringing);
      EXPECT_EQ(cat.roster()->size(), 5) << "the names fill the roster";
      EXPECT_FALSE(cat.roster()->full());
      startGroupCall(entry, mesh.chat);  // the chat's call button answers the ring
    }
    EXPECT_TRUE(said.isEmpty()) << said.join(",").toStdString();
    mesh.advance(2'000);
    ASSERT_EQ(cat.phase(), Phase::active);
    EXPECT_TRUE(mesh.fullMesh());
    EXPECT_EQ(cat.roster()->vouched(), 3);
    mesh.advance(GroupCallTimings::kConnectMs + 2'000);
    EXPECT_EQ(cat.participants().size(), 3) << "the made-up ones are gone";
  }
}

// Five participants who signalled themselves do fill the call: answering says so.
TEST(GroupCallHeard, AFullCallSaysSoWhenAnswered) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}, {"eve", 1}, {"fay", 1}});
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  for (size_t i = 1; i < 5; ++i) mesh[i].controller->join(false);
  mesh.advance(1'000);
  auto& fay = *mesh[5].controller;
  ASSERT_EQ(fay.phase(), Phase::ringing);
  EXPECT_TRUE(fay.roster()->full());
  QStringList said;
  GroupCallEntry entry;
  entry.controller = &fay;
  entry.say = [&](const QString& key) { said << key; };
  startGroupCall(entry, mesh.chat);
  EXPECT_EQ(said, QStringList{"groupCallFull"});
  EXPECT_EQ(fay.phase(), Phase::ringing);
}

TEST(GroupCallHeard, ARingOfAnotherCallInTheSameChatOnlyUpdatesWhatWasHeard) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  auto& bob = *mesh[1].controller;
  ASSERT_EQ(bob.phase(), Phase::ringing);
  EXPECT_FALSE(bob.heardIn(mesh.chat)) << "the chat of the call this device is in";
  const QByteArray other(16, '\x31');
  mesh[1].transport.deliver(mesh.signal(0, Kind::ring, other));
  EXPECT_EQ(bob.phase(), Phase::ringing);
  EXPECT_EQ(bob.callId(), mesh[0].controller->callId());
  bob.decline();
  EXPECT_EQ(bob.heardIn(mesh.chat)->callId, other);
}

TEST(GroupCallEnd, OutcomesOfLeavingDependOnWhoAndWhetherAnyPairConnected) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.carry = [](const Member&, const Member&, const GroupCallSignalOut& s) {
    return s.kind == Kind::ring || s.kind == Kind::join;  // no negotiation gets through
  };
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh[1].controller->join(false);
  mesh.pump();
  ASSERT_EQ(mesh[1].controller->phase(), Phase::active);
  EXPECT_FALSE(mesh[1].controller->connected());
  mesh[1].controller->leave();
  EXPECT_EQ(outcome(mesh[1]), CallOutcome::failed);
  EXPECT_EQ(mesh[1].calls.records.back().durationMs, 0);
  mesh[0].controller->leave();
  EXPECT_EQ(outcome(mesh[0]), CallOutcome::canceled);

  // Connected: the owner's leave ends the call for a member whose ringer is someone else.
  FakeMesh three({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  three[2].owner = true;
  three.callAll();
  ASSERT_TRUE(three.fullMesh());
  three.advance(10'000);
  three[2].controller->leave();
  three.pump();
  for (size_t i : {0u, 1u}) {
    EXPECT_EQ(three[i].controller->phase(), Phase::idle) << i;
    EXPECT_EQ(outcome(three[i]), CallOutcome::answered) << i;
    EXPECT_GE(three[i].calls.records.back().durationMs, 10'000) << i;
  }
}

// As an app quits it leaves the call it is in: the others take it out of the roster and close
// its connection as the leave arrives, before any time passes, and the app hears once the
// leave is on its way. With no call to leave, it hears at once.
TEST(GroupCallEnd, ALeaveAsTheAppQuitsReachesTheOthersAtOnce) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  int said = 0;
  mesh[2].controller->leave([&] { ++said; });
  EXPECT_EQ(said, 1);
  EXPECT_EQ(mesh[2].sentOf(Kind::leave).size(), 1u);
  mesh.pump();
  for (size_t i : {0u, 1u}) {
    const auto& m = *mesh[i].controller;
    EXPECT_FALSE(m.roster()->has(mesh[2].who)) << i;
    EXPECT_FALSE(m.pairState(mesh[2].who)) << i;
    EXPECT_EQ(m.pairState(mesh[1 - i].who), CallPeerState::connected) << i;
  }
  for (auto& c : mesh.rtcOf(2).connections) EXPECT_TRUE(c->isClosed());
  mesh[2].controller->leave([&] { ++said; });
  EXPECT_EQ(said, 2);
}

// A device left alone ends the call after a minute, and does not offer that call again, not
// even once someone who still thinks the dropped member is there joins it.
TEST(GroupCallEnd, ACallThisDeviceEndedAloneIsNotOfferedHere) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  auto& ann = *mesh[0].controller;
  ann.start(mesh.chat, "n", false);
  mesh.pump();
  const QByteArray callId = *ann.callId();
  mesh[1].controller->decline();
  mesh[2].controller->join(false);
  mesh.advance(1'000);
  kill(mesh, 2, {0});
  mesh.advance(int(GroupCallTimings::kTroubleMs) + 2'500);
  ASSERT_TRUE(ann.roster()->others().isEmpty());
  mesh.advance(GroupCallTimings::kAloneMs);
  ASSERT_EQ(ann.phase(), Phase::idle);
  EXPECT_EQ(outcome(mesh[0]), CallOutcome::answered);
  for (size_t i : {0u, 1u}) EXPECT_FALSE(mesh[i].controller->heardIn(mesh.chat)) << i;
  auto late = mesh.signal(1, Kind::join, callId);
  late.roster = {mesh[2].who};
  mesh[0].transport.deliver(late);
  EXPECT_FALSE(ann.heardIn(mesh.chat));
}

// A member killed outright says nothing. Once its connections fall silent (the platform
// reports them disconnected within seconds) its tile shows it connecting and no longer
// speaking at the next live tick; it is dropped once in trouble for the call's time; and
// when the others have left, none of them offers the call again: nobody is left in it.
TEST(GroupCallMesh, ASilentMemberShowsGoneAtOnceIsDroppedAndLeavesNoCallBehind) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  auto& bob = *mesh[1].controller;
  mesh.connectionOf(1, 2)->statsSource = [] {
    return std::vector<rtc::RtcStatsReport>{
        {"I", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.7}}}};
  };
  mesh.advance(1'500);
  ASSERT_EQ(bob.speakerId(), "cat:1");
  GroupCallControllerView view(&bob, GroupCallViewSources{});
  auto catTile = [&] {
    for (const auto& t : view.snapshot().tiles)
      if (t.id == "cat:1") return t;
    ADD_FAILURE() << "no tile of cat";
    return MeetingTile{};
  };
  ASSERT_TRUE(catTile().speaking);

  mesh.carry = [](const Member& from, const Member&, const GroupCallSignalOut&) {
    return from.who.userId != "cat";
  };
  for (size_t i : {0u, 1u})
    mesh.connectionOf(i, 2)->forceState(rtc::RtcConnectionState::disconnected);
  mesh.advance(GroupCallTimings::kLiveMs);
  EXPECT_TRUE(catTile().connecting);
  EXPECT_FALSE(catTile().speaking);
  EXPECT_EQ(catTile().level, 0.0);
  mesh.advance(3'000);
  EXPECT_FALSE(bob.tracker()->isSpeaking("cat:1"));

  mesh.advance(int(GroupCallTimings::kTroubleMs) + 2'000);
  for (size_t i : {0u, 1u}) EXPECT_FALSE(mesh[i].controller->roster()->has(mesh[2].who)) << i;
  mesh[0].controller->leave();
  mesh.pump();
  bob.leave();
  mesh.pump();
  for (size_t i : {0u, 1u}) EXPECT_FALSE(mesh[i].controller->heardIn(mesh.chat)) << i;
}

TEST(GroupCallAssistants, TheirTilesFollowThePeersUntilTheCallEnds) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.callAll();
  auto& ann = *mesh[0].controller;
  GroupCallControllerView view(&ann, GroupCallViewSources{});
  int changes = 0;
  QObject::connect(&ann, &GroupCallController::changed, [&] { ++changes; });
  MeetingTile notAnAssistant;
  notAnAssistant.id = "zed:1";
  std::vector<MeetingTile> given = {assistantTile("tax", "T", "Tax", true, 2), notAnAssistant,
                                    assistantTile("lawyer", "L", "Lawyer", false, 0),
                                    assistantTile("tax", "T", "Tax again", false, 5)};
  ann.setAssistants(given);
  EXPECT_EQ(changes, 1);
  given.clear();
  ASSERT_EQ(ann.assistants().size(), 2u) << "a copy, of assistants only, each once";
  EXPECT_EQ(ann.assistants().front().points, 2) << "the first of a repeated id stays";
  auto ids = [](const std::vector<MeetingTile>& tiles) {
    QStringList out;
    for (const auto& t : tiles) out << t.id;
    return out;
  };
  const auto tiles = ann.tiles([](const QString& user) { return user.toUpper(); });
  EXPECT_EQ(ids(tiles), QStringList({"ann:1", "bob:1", "expert:tax", "expert:lawyer"}));
  EXPECT_EQ(tiles[1].name, "BOB");
  EXPECT_EQ(tiles[2].name, "T Tax") << "an assistant keeps the name it was given";
  EXPECT_EQ(ids(view.snapshot().tiles), ids(tiles));
  EXPECT_EQ(view.model().layout().toString(),
            "MeetingLayout(large: bob:1, small: [expert:tax, expert:lawyer, ann:1])");

  ann.leave();
  EXPECT_EQ(ann.phase(), Phase::idle);
  EXPECT_TRUE(ann.assistants().empty());
  // A new call starts without the last one's assistants.
  ann.start(mesh.chat, "n", false);
  mesh.pump();
  EXPECT_EQ(ids(view.snapshot().tiles), QStringList({"ann:1"}));
}

TEST(GroupCallMesh, ThreeMembersFormAFullMeshWithOneOfferPerPairFromTheFirstOrdered) {
  FakeMesh mesh({{"cat", 1}, {"ann", 10}, {"bob", 2}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  // ann:10 < bob:2 < cat:1: ann offers to both, bob to cat, cat to nobody.
  EXPECT_EQ(mesh[1].sentOf(Kind::offer).size(), 2u);
  EXPECT_EQ(mesh[2].sentOf(Kind::offer).size(), 1u);
  EXPECT_EQ(mesh[0].sentOf(Kind::offer).size(), 0u);
  EXPECT_EQ(mesh[0].sentOf(Kind::answer).size(), 2u);
  for (auto& m : mesh.members) {
    EXPECT_EQ(m->controller->participants().size(), 3) << m->who.id().toStdString();
    EXPECT_TRUE(m->controller->connected());
    EXPECT_EQ(m->mic->holders(), 3) << "the call and both peers hold the one microphone";
    EXPECT_EQ(m->sentOf(Kind::media).size(), 2u) << "one media signal per first connection";
  }
  // Nobody prompted: every offer came in time.
  mesh.advance(6'000);
  for (auto& m : mesh.members)
    for (auto& j : m->transport.sent)
      if (j.signal.kind == Kind::join) {
        EXPECT_TRUE(j.recipients.isEmpty()) << m->who.id().toStdString();
      }
}

TEST(GroupCallMesh, ASilentOffererIsPromptedOnceAndOffersWithoutARestart) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  int offersLost = 0;
  mesh.carry = [&](const Member& from, const Member&, const GroupCallSignalOut& s) {
    if (s.kind == Kind::offer && from.who.userId == "ann" && offersLost == 0) return ++offersLost, false;
    return true;
  };
  mesh[1].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh[0].controller->join(false);
  mesh.advance(4'800);
  EXPECT_FALSE(mesh.fullMesh());
  EXPECT_TRUE(mesh[1].sentOf(Kind::join).empty()) << "bob waits 5 seconds";
  mesh.advance(400);
  ASSERT_EQ(offersLost, 1);
  auto joins = mesh[1].sentOf(Kind::join);
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].toDevice, 1u);
  EXPECT_EQ(mesh[1].transport.sent.back().recipients.size(), 1);
  mesh.advance(1'000);
  EXPECT_TRUE(mesh.fullMesh());
  auto offers = mesh[0].sentOf(Kind::offer);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_FALSE(offers[1].restart);
  mesh.advance(10'000);
  EXPECT_EQ(mesh[1].sentOf(Kind::join).size(), 1u) << "prompted once";
}

TEST(GroupCallMesh, CandidatesBeforeTheOfferAreAppliedRightAfterIt) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh[1].controller->start(mesh.chat, "n", false);
  mesh.pump();
  // Held: ann's offer reaches bob only after her candidates.
  std::vector<GroupCallSignalOut> heldOffers;
  mesh.carry = [&](const Member& from, const Member&, const GroupCallSignalOut& s) {
    if (s.kind == Kind::offer && from.who.userId == "ann") {
      heldOffers.push_back(s);
      return false;
    }
    return true;
  };
  mesh[0].controller->join(false);
  mesh.advance(500);
  ASSERT_EQ(heldOffers.size(), 1u);
  mesh.carry = {};
  GroupCallSignalIn offer;
  offer.chatId = mesh.chat;
  offer.from = mesh[0].who;
  offer.note = "bob";
  offer.callId = *mesh[1].controller->callId();
  offer.kind = Kind::offer;
  offer.sdp = heldOffers[0].sdp;
  offer.sentAt = mesh.clock->now();
  mesh[1].transport.deliver(offer);
  mesh.advance(1'000);
  EXPECT_TRUE(mesh.fullMesh());
}

// A member whose connection falls into trouble and from whom no audio packet comes any more
// is gone: dropped after 10 s of silence. One whose packets still trickle in is slow, and
// gets the whole trouble time.
TEST(GroupCallMesh, AGoneMembersSilenceDropsItSoonerThanASlowOnesTrouble) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  auto& ann = *mesh[0].controller;
  // Audio packets as ann's connections to bob and cat count them; each flows while its flag is on.
  struct Flow {
    qint64 packets = 0;
    bool on = true;
  };
  Flow fromBob, fromCat;
  for (auto [to, flow] : {std::pair{1u, &fromBob}, std::pair{2u, &fromCat}}) {
    mesh.connectionOf(0, to)->statsSource = [flow] {
      if (flow->on) flow->packets += 15;
      return std::vector<rtc::RtcStatsReport>{
          {"I", "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", flow->packets}, {"audioLevel", 0.0}}}};
    };
  }
  mesh.advance(2'000);
  // Cat's app is killed: nothing more comes. Bob's link is bad: in trouble, his signals lost
  // (so no restart mends it), but his packets still come now and then.
  fromCat.on = false;
  mesh.carry = [](const Member& from, const Member&, const GroupCallSignalOut&) {
    return from.who.userId != "cat" && from.who.userId != "bob";
  };
  for (size_t to : {1u, 2u}) mesh.connectionOf(0, to)->forceState(rtc::RtcConnectionState::disconnected);
  for (int second = 0; second < 8; ++second) {
    fromBob.on = second % 3 == 0;
    mesh.advance(1'000);
  }
  EXPECT_TRUE(ann.roster()->has(mesh[2].who)) << "not before 10 s of silence";
  for (int second = 8; second < 13; ++second) {
    fromBob.on = second % 3 == 0;
    mesh.advance(1'000);
  }
  EXPECT_FALSE(ann.roster()->has(mesh[2].who)) << "cat is gone";
  EXPECT_TRUE(ann.roster()->has(mesh[1].who)) << "bob is slow";
  fromBob.on = true;
  mesh.advance(int(GroupCallTimings::kTroubleMs) - 13'000 + 2'500);
  EXPECT_FALSE(ann.roster()->has(mesh[1].who)) << "in trouble for the whole time";
}

TEST(GroupCallMesh, AVanishedPairIsDroppedAndAShortDropIsNot) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  auto connectionOf = [&](size_t from, size_t to) { return mesh.connectionOf(from, to); };
  // A short drop between ann and bob, silent throughout, comes back in time.
  auto* ab = connectionOf(0, 1);
  ASSERT_TRUE(ab);
  ab->forceState(rtc::RtcConnectionState::disconnected);
  mesh.advance(int(GroupCallTimings::kSilentTroubleMs) - 4'000);
  EXPECT_EQ(mesh[0].controller->pairState(mesh[1].who), CallPeerState::disconnected);
  ab->forceState(rtc::RtcConnectionState::connected);
  mesh.advance(15'000);
  EXPECT_EQ(mesh[0].controller->pairState(mesh[1].who), CallPeerState::connected);

  // Cat vanishes: its signals and its media stop reaching anyone, so its pairs go once silent
  // for the silence's time.
  mesh.carry = [](const Member& from, const Member&, const GroupCallSignalOut&) { return from.who.userId != "cat"; };
  for (size_t i : {0u, 1u}) connectionOf(i, 2)->forceState(rtc::RtcConnectionState::failed);
  mesh.advance(int(GroupCallTimings::kSilentTroubleMs) - 1'000);
  EXPECT_TRUE(mesh[0].controller->roster()->has(mesh[2].who));
  mesh.advance(4'000);
  for (size_t i : {0u, 1u}) {
    const auto& m = *mesh[i].controller;
    EXPECT_FALSE(m.roster()->has(mesh[2].who)) << i;
    EXPECT_TRUE(m.roster()->hasLeft(mesh[2].who)) << i;
    EXPECT_FALSE(m.pairState(mesh[2].who)) << i;
    EXPECT_EQ(m.pairState(mesh[1 - i].who), CallPeerState::connected) << i;
  }
}

// A member lists devices that do not exist: they fill the roster, but as their pairs never
// connect they leave it after the connect time, while the pairs that connected stay; and
// once the real others are gone they keep nobody's call from ending.
TEST(GroupCallMesh, AListedParticipantThatNeverConnectsLeavesTheRosterAfterTheConnectTime) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  auto& ann = *mesh[0].controller;
  const std::vector<P> ghosts{{"gus", 1}, {"hal", 1}};
  auto listing = mesh.signal(1, Kind::join, *ann.callId());
  listing.roster = {ghosts[0], ghosts[1], P{"ivy", 1}};
  mesh[0].transport.deliver(listing);
  ASSERT_EQ(ann.roster()->size(), 5);
  EXPECT_FALSE(ann.roster()->full()) << "only named: they fill no call";
  for (const auto& g : ghosts) EXPECT_EQ(ann.pairState(g), CallPeerState::connecting) << g.id().toStdString();
  mesh[1].controller->leave();
  mesh.advance(29'000);
  for (const auto& g : ghosts) EXPECT_TRUE(ann.roster()->has(g)) << g.id().toStdString();
  mesh.advance(3'000);
  for (const auto& g : ghosts) {
    EXPECT_FALSE(ann.roster()->has(g)) << g.id().toStdString();
    EXPECT_TRUE(ann.roster()->hasLeft(g)) << g.id().toStdString();
    EXPECT_FALSE(ann.pairState(g)) << g.id().toStdString();
  }
  EXPECT_EQ(ann.roster()->size(), 2);
  EXPECT_EQ(ann.pairState(mesh[2].who), CallPeerState::connected) << "a connected pair stays";

  mesh[2].controller->leave();
  mesh.advance(59'000);
  EXPECT_EQ(ann.phase(), Phase::active);
  mesh.advance(2'000);
  EXPECT_EQ(ann.phase(), Phase::idle);
  EXPECT_EQ(outcome(mesh[0]), CallOutcome::answered);
}

TEST(GroupCallSpeaker, TheLoudestOtherBecomesTheSpeakerAndAMutedOneCountsAsSilent) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  std::vector<CallSpeechEvent> events;
  QObject::connect(mesh[0].controller.get(), &GroupCallController::speech,
                   [&](const CallSpeechEvent& e) { events.push_back(e); });
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  auto levels = [](double in) {
    return [in] {
      return std::vector<rtc::RtcStatsReport>{{"I", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", in}}},
                                              {"M", "media-source", {{"kind", "audio"}, {"audioLevel", 0.0}}}};
    };
  };
  mesh.connectionOf(0, 1)->statsSource = levels(0.7);
  mesh.connectionOf(0, 2)->statsSource = levels(0.0);
  mesh.advance(1'500);
  EXPECT_EQ(mesh[0].controller->speakerId(), "bob:1");
  auto bobs = [&] {
    std::vector<bool> out;
    for (auto& e : events)
      if (e.id == "bob:1") out.push_back(e.speaking);
    return out;
  };
  EXPECT_EQ(bobs(), std::vector<bool>{true});
  // Bob mutes: whatever his statistics say, he is silent here.
  mesh[1].controller->setMic(false);
  mesh.advance(2'000);
  EXPECT_TRUE(mesh[0].controller->muted(mesh[1].who));
  EXPECT_LT(mesh[0].controller->tracker()->level("bob:1"), 0.05);
  EXPECT_FALSE(mesh[0].controller->tracker()->isSpeaking("bob:1"));
  EXPECT_EQ(bobs(), (std::vector<bool>{true, false}));
}

// A participant whose sound stops arriving stops speaking, rather than keeping the last
// level its statistics gave; a muted one keeps no speaking ring at all, and neither does
// oneself with the microphone off.
TEST(GroupCallSpeaker, ASilentOrMutedTileHasNoSpeakingRing) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  for (auto [from, to] : {std::pair{0u, 1u}, std::pair{1u, 0u}})
    mesh.connectionOf(from, to)->statsSource = [] {
      return std::vector<rtc::RtcStatsReport>{
          {"I", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.7}}},
          {"M", "media-source", {{"kind", "audio"}, {"audioLevel", 0.7}}}};
    };
  mesh.advance(1'500);
  GroupCallControllerView view(mesh[0].controller.get(), GroupCallViewSources{});
  auto speaking = [&](const QString& id) {
    for (const auto& t : view.snapshot().tiles)
      if (t.id == id) return t.speaking;
    return false;
  };
  ASSERT_TRUE(speaking("bob:1"));
  ASSERT_TRUE(speaking("ann:1"));
  const auto loud = mesh.connectionOf(0, 1)->statsSource;
  mesh.connectionOf(0, 1)->statsSource = [] {
    return std::vector<rtc::RtcStatsReport>{{"I", "inbound-rtp", {{"kind", "audio"}}}};
  };
  mesh.advance(3'000);
  EXPECT_FALSE(speaking("bob:1")) << "no sound arrives from him";
  mesh.connectionOf(0, 1)->statsSource = loud;
  mesh.advance(1'500);
  ASSERT_TRUE(speaking("bob:1"));
  mesh[1].controller->setMic(false);
  mesh[0].controller->setMic(false);
  mesh.pump();
  EXPECT_FALSE(speaking("bob:1"));
  EXPECT_FALSE(speaking("ann:1"));

  // His packets stop while the connection still stands and its statistics keep his last
  // level, as when his app is killed: he stops speaking all the same, and speaks again once
  // packets come.
  mesh[1].controller->setMic(true);
  mesh[0].controller->setMic(true);
  auto packets = std::make_shared<qint64>(0);
  auto arriving = std::make_shared<bool>(true);
  mesh.connectionOf(0, 1)->statsSource = [packets, arriving] {
    if (*arriving) *packets += 50;
    return std::vector<rtc::RtcStatsReport>{
        {"I", "inbound-rtp", {{"kind", "audio"}, {"audioLevel", 0.7}, {"packetsReceived", double(*packets)}}}};
  };
  mesh.advance(1'500);
  ASSERT_TRUE(speaking("bob:1"));
  *arriving = false;
  mesh.advance(3'000);
  EXPECT_FALSE(speaking("bob:1")) << "nothing arrives from him";
  *arriving = true;
  mesh.advance(1'500);
  EXPECT_TRUE(speaking("bob:1"));

  // Bob speaks again, then his only connection here falls silent: with no connected pair
  // left, he still stops speaking (the speech events the meeting assistant reads say so).
  mesh[1].controller->setMic(true);
  mesh.advance(1'500);
  ASSERT_TRUE(mesh[0].controller->tracker()->isSpeaking("bob:1"));
  mesh.connectionOf(0, 1)->forceState(rtc::RtcConnectionState::disconnected);
  mesh.advance(2'000);
  EXPECT_FALSE(mesh[0].controller->tracker()->isSpeaking("bob:1"));
}

// A microphone that cannot be opened keeps nobody from the call: the person hears the
// others on listen-only peers, and the others are told the person is muted.
TEST(GroupCallMicrophone, AFailedMicrophoneStillJoinsAndListens) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh.rtcOf(1).microphoneError = rtc::RtcMediaError{rtc::RtcMediaError::Kind::denied, "no access"};
  mesh[1].controller->join(false);
  mesh[2].controller->join(false);
  mesh.advance(1'000);
  auto& bob = *mesh[1].controller;
  EXPECT_TRUE(bob.micFailed());
  EXPECT_TRUE(mesh[1].loggedWith("group call microphone: "));
  EXPECT_TRUE(mesh.fullMesh()) << "offers and answers are not withheld";
  for (size_t i : {0u, 2u}) EXPECT_TRUE(mesh[i].controller->muted(mesh[1].who)) << i;
  EXPECT_FALSE(mesh[0].controller->muted(mesh[2].who));

  // The microphone comes back: the others hear that bob is no longer muted.
  mesh.rtcOf(1).microphoneError.reset();
  std::optional<bool> ok;
  bob.retryMic([&](bool r) { ok = r; });
  mesh.advance(500);
  EXPECT_EQ(ok, true);
  EXPECT_FALSE(bob.micFailed());
  for (size_t i : {0u, 2u}) EXPECT_FALSE(mesh[i].controller->muted(mesh[1].who)) << i;
}

// Without a listen-only way, the failed microphone holds every offer until it works again.
TEST(GroupCallMicrophone, WithoutListenOnlyPeersOffersWaitForTheMicrophone) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}}, false);
  mesh[1].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh.rtcOf(0).microphoneError = rtc::RtcMediaError{rtc::RtcMediaError::Kind::unavailable, "none"};
  mesh[0].controller->join(false);
  mesh.advance(6'000);
  EXPECT_TRUE(mesh[0].sentOf(Kind::offer).empty());
  EXPECT_TRUE(mesh[1].controller->muted(mesh[0].who));
  mesh.rtcOf(0).microphoneError.reset();
  mesh[0].controller->retryMic();
  mesh.advance(1'000);
  EXPECT_TRUE(mesh.fullMesh());
}

// Why the microphone failed reaches the notice: access refused, no device, or one that did
// not open; once it opens again there is nothing to say.
TEST(GroupCallMicrophone, TheFailureSaysWhy) {
  using K = rtc::RtcMediaError::Kind;
  const std::vector<std::pair<K, QString>> cases = {
      {K::denied, "refused"}, {K::missing, "missing"}, {K::unavailable, "failing"}, {K::other, "failing"}};
  for (const auto& [kind, failure] : cases) {
    FakeMesh mesh({{"ann", 1}, {"bob", 1}});
    mesh[0].controller->start(mesh.chat, "n", false);
    mesh.pump();
    mesh.rtcOf(1).microphoneError = rtc::RtcMediaError{kind, "x"};
    mesh[1].controller->join(false);
    mesh.advance(1'000);
    auto& bob = *mesh[1].controller;
    EXPECT_EQ(bob.micFailure(), failure);
    mesh.rtcOf(1).microphoneError.reset();
    bob.retryMic();
    mesh.advance(500);
    EXPECT_EQ(bob.micFailure(), "") << failure.toStdString();
  }
}

// A computer without a microphone fails it as missing before anything is opened, so the member
// listens only and the others see it muted; without a speaker it is said too. Once a
// microphone is there, trying again opens it.
TEST(GroupCallMicrophone, AComputerWithoutSoundDevicesListensOnlyAndSaysSo) {
  struct Case {
    CallAudioDevices devices;
    QString failure;
    bool noSpeaker;
  };
  const std::vector<Case> cases = {
      {{false, true}, "missing", false}, {{true, false}, "", true}, {{false, false}, "missing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.toStdString() + (c.noSpeaker ? " no speaker" : ""));
    FakeMesh mesh({{"ann", 1}, {"bob", 1}});
    mesh[1].devices = c.devices;
    mesh.callAll();
    auto& bob = *mesh[1].controller;
    EXPECT_EQ(bob.micFailure(), c.failure);
    EXPECT_EQ(bob.noSpeaker(), c.noSpeaker);
    EXPECT_TRUE(mesh.fullMesh()) << "the call goes on";
    EXPECT_EQ(mesh[0].controller->muted(mesh[1].who), bob.micFailed());
    EXPECT_EQ(mesh.rtcOf(1).microphoneOpens, bob.micFailed() ? 0 : 1);
    EXPECT_EQ(mesh[1].loggedWith("no microphone found"), bob.micFailed());
    EXPECT_EQ(mesh[1].loggedWith("no speaker or headphones found"), c.noSpeaker);

    mesh[1].devices = {};
    bob.retryMic();
    mesh.advance(500);
    EXPECT_FALSE(bob.micFailed());
    EXPECT_FALSE(bob.noSpeaker());
    EXPECT_FALSE(mesh[0].controller->muted(mesh[1].who));
    bob.leave();
  }
}

TEST(GroupCallMicrophone, MutingReachesThePeersAndTheOthers) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.callAll();
  ASSERT_TRUE(mesh.fullMesh());
  mesh[0].controller->setMic(false);
  mesh.pump();
  EXPECT_TRUE(mesh[1].controller->muted(mesh[0].who));
  for (auto& s : mesh.rtcOf(0).openedStreams)
    for (auto& t : s->tracksOf(rtc::MediaKind::audio)) EXPECT_FALSE(t->enabled());
  mesh[0].controller->setMic(true);
  mesh.pump();
  EXPECT_FALSE(mesh[1].controller->muted(mesh[0].who));
}

// A camera that does not open is said for a while, not for the whole call.
TEST(GroupCallCamera, ACameraThatDoesNotOpenIsSaidForAWhile) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.rtcOf(0).cameraError = rtc::RtcMediaError{rtc::RtcMediaError::Kind::missing, "no camera"};
  mesh.callAll(true);
  auto& ann = *mesh[0].controller;
  ASSERT_EQ(ann.cameraErrorName(), "unavailable");
  mesh.advance(GroupCallTimings::kCameraNoticeMs - 2'000);
  EXPECT_EQ(ann.cameraErrorName(), "unavailable");
  mesh.advance(2'000);
  EXPECT_EQ(ann.cameraErrorName(), "");
  EXPECT_EQ(ann.phase(), Phase::active);
  EXPECT_FALSE(ann.cameraOn());
}

// The relay's credentials reach the peer connection and nothing else: no log line of the
// call and no signal to anyone carries them.
TEST(GroupCallSecrets, RelayCredentialsReachOnlyThePeerConnection) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.callAll();
  mesh[0].transport.failWith = CallTransportError{CallTransportErrorKind::network, "flaky"};
  mesh[0].controller->leave();
  mesh.pump();
  bool configured = false;
  for (auto& c : mesh.rtcOf(0).connections)
    for (auto& s : c->configuration().iceServers) configured |= s.credential == "s3cret-turn-pass";
  EXPECT_TRUE(configured);
  for (auto& m : mesh.members) {
    EXPECT_FALSE(m->loggedWith("s3cret")) << m->logged.join("\n").toStdString();
    for (auto& s : m->transport.sent) {
      EXPECT_FALSE(s.signal.sdp.contains("s3cret"));
      for (auto& c : s.signal.candidates) EXPECT_FALSE(c.contains("s3cret"));
    }
  }
}

}  // namespace
}  // namespace orlind::app::calls::testing
