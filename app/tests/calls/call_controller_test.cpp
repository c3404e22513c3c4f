// The call as a state machine: placing, ringing, answering, the signals that move it on and
// those that must not.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "call_pair.h"
#include "shell/startup_log.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::outcomeOf;

// Both directions of hanging up must give the same records and sounds. What differs between the
// sides is the end reason: hungUp for the one who ended the call, remoteHungUp for the other.
TEST(CallController, PlaceRingAnswerAndHangUpOnEitherSide) {
  for (bool callerHangsUp : {true, false}) {
    CallPair p;
    ASSERT_TRUE(p.a.controller->startCall(p.b.user, false));
    EXPECT_EQ(p.a.phase(), CallPhase::calling);
    // One pump is enough for the offer to reach the callee and for the news of its ringing to come
    // back, which moves the caller from calling to ringing.
    p.pump();
    EXPECT_EQ(p.b.phase(), CallPhase::incoming);
    EXPECT_EQ(p.a.phase(), CallPhase::ringing);
    EXPECT_EQ(p.a.sounds->playing, QStringLiteral("ringback"));
    EXPECT_EQ(p.b.sounds->playing, QStringLiteral("ringtone"));
    EXPECT_FALSE(p.a.controller->startCall(QStringLiteral("carol"), false)) << "one call at a time";

    p.b.controller->accept();
    p.pump();
    // The answer alone doesn't make the call active; the caller stays in connecting until
    // candidates have crossed.
    EXPECT_EQ(p.a.phase(), CallPhase::connecting);
    p.advance(400);  // the 150 ms candidate batches go both ways
    ASSERT_EQ(p.a.phase(), CallPhase::active);
    ASSERT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_FALSE(p.a.sounds->playing);
    // Candidates left in batches, not one signal each.
    EXPECT_GE(p.a.sentOf(CallSignalKind::ice).size(), 1u);
    // A plain connect needs a single offer, so a second one here would mean an unwanted restart.
    EXPECT_EQ(p.a.sentOf(CallSignalKind::offer).size(), 1u);

    p.advance(5000);
    // References, not copies, let one body check both cases: with callerHangsUp true the ender is
    // the caller and the other is the callee.
    auto& ender = callerHangsUp ? p.a : p.b;
    auto& other = callerHangsUp ? p.b : p.a;
    ender.controller->hangUp();
    p.pump();
    EXPECT_EQ(ender.controller->state()->endReason, CallEndReason::hungUp);
    EXPECT_EQ(other.controller->state()->endReason, CallEndReason::remoteHungUp);
    EXPECT_EQ(ender.sounds->played.last(), QStringLiteral("ended"));
    // Each side writes its own record, and exactly one, although the callee learns of the end by a
    // signal when the caller hangs up, and the other way round.
    ASSERT_EQ(p.a.transport.records.size(), 1u);
    ASSERT_EQ(p.b.transport.records.size(), 1u);
    EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::answered);
    EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::answered);
    EXPECT_TRUE(p.a.transport.records.back().outgoing);
    // The call was active for at least the 5 s advanced above, and the record has to cover them.
    EXPECT_GE(p.a.transport.records.back().durationMs, 5000);
    EXPECT_EQ(ender.count("call_end"), 1);

    // The ended state lingers 2 s, then goes.
    p.advance(1900);
    // The checks at 1.9 s and 2.1 s bracket the 2 s linger.
    EXPECT_TRUE(ender.controller->state().has_value());
    p.advance(200);
    EXPECT_FALSE(ender.controller->state().has_value());
    EXPECT_FALSE(other.controller->state().has_value());
    // Closing emitted no further state and both connections are closed.
    for (auto* side : {&p.a, &p.b})
      for (auto& c : side->rtc.connections) EXPECT_TRUE(c->isClosed());
  }
}

TEST(CallController, DeclineAndHangUpBeforeAnswerEndBothSides) {
  {
    CallPair p;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    p.b.controller->hangUp();  // not yet accepted: a decline
    p.pump();
    EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::declined);
    EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::declined);
    // The reason travels inside the hang-up signal. Without it the caller couldn't tell a decline
    // from an ordinary remote hang-up.
    EXPECT_EQ(p.b.sentOf(CallSignalKind::hangup).at(0).reason, CallHangupReason::declined);
    EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::declined);
    EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::declined);
    EXPECT_EQ(p.a.sounds->played.last(), QStringLiteral("busy"));
  }
  {
    CallPair p;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    // The caller gives up while the callee still rings, so the same event is recorded as canceled
    // on one side and missed on the other.
    p.a.controller->hangUp();
    p.pump();
    EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::canceled);
    EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::missed);
    EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::missed);
    EXPECT_NE(p.a.sounds->played.last(), QStringLiteral("ended")) << "no end tone before a connect";
  }
}

TEST(CallController, UnansweredCallIsNoAnswerHereAndMissedThere) {
  CallPair p;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  // The ring limit is 45 s: the call still rings at 44 s and has ended at 45.1 s.
  p.advance(44000, 1000);
  EXPECT_EQ(p.a.phase(), CallPhase::ringing);
  p.advance(1100);
  EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::noAnswer);
  EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::noAnswer);
  EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::missed);
  EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::missed);
  EXPECT_EQ(p.b.transport.records.size(), 1u) << "one record, whichever timer fires first";
}

TEST(CallController, GlareKeepsTheCallWhoseIdSortsFirst) {
  CallPair p;
  // With carrying off, neither side hears of the other's offer before it has placed its own call.
  // Otherwise the second startCall would meet a ringing call and there would be no glare.
  p.carry = false;
  p.a.controller->startCall(p.b.user, false);
  p.b.controller->startCall(p.a.user, false);
  p.pump();
  // The ids are copied now because the side that loses takes over the other call's id, after which
  // its own can't be read from the state.
  const QByteArray idA = p.a.controller->state()->callId, idB = p.b.controller->state()->callId;
  // Carrying is switched back on before the offers are queued, so the answer and candidates that
  // follow travel by themselves.
  p.carry = true;
  // Both offers cross on the wire.
  p.wire.emplace_back(&p.b, testing::carried(p.a, idA, p.a.transport.sent.back().signal, p.clock->now()));
  p.wire.emplace_back(&p.a, testing::carried(p.b, idB, p.b.transport.sent.back().signal, p.clock->now()));
  p.pump();
  p.advance(400);
  // Both sides compare the same two ids and so reach the same result without another signal. If
  // idA sorts first, the callee of that call drops its own and joins it. Nobody calls accept in
  // this test, yet the surviving call must become active.
  const QByteArray survivor = compareCallIds(idA, idB) < 0 ? idA : idB;
  ASSERT_TRUE(p.a.controller->state() && p.b.controller->state());
  EXPECT_EQ(p.a.controller->state()->callId, survivor);
  EXPECT_EQ(p.b.controller->state()->callId, survivor);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_EQ(p.b.phase(), CallPhase::active);
}

TEST(CallController, HostileSignalsChangeNothing) {
  CallPair p;
  p.connect();
  ASSERT_EQ(p.b.phase(), CallPhase::active);
  const CallState before = *p.b.controller->state();
  // Connecting has already sent signals, so the test compares against these counts and not against
  // zero.
  const size_t sentBefore = p.b.transport.sent.size();
  const size_t recordsBefore = p.b.transport.records.size();

  // The base signal matches the live call in user, device, call id and time. Each case then
  // changes or adds a few fields, so a refusal can be traced to them and not to some other
  // mismatch.
  auto base = [&](CallSignalKind kind) {
    CallSignalIn s;
    s.peerUserId = p.a.user;
    s.peerDevice = p.a.device;
    s.callId = before.callId;
    s.kind = kind;
    s.sentAt = p.clock->now();
    return s;
  };
  std::vector<std::pair<const char*, CallSignalIn>> hostile;
  {
    auto s = base(CallSignalKind::hangup);
    s.peerUserId = QStringLiteral("mallory");
    hostile.emplace_back("hang-up from someone not in the call", s);
  }
  {
    // The right user and call id are not enough: the call is tied to the device that it was set up
    // with.
    auto s = base(CallSignalKind::hangup);
    s.peerDevice = 99;
    hostile.emplace_back("hang-up from another device of the peer", s);
  }
  {
    auto s = base(CallSignalKind::hangup);
    s.callId = QByteArray(16, '\x01');
    hostile.emplace_back("hang-up for another call", s);
  }
  {
    // This side is the callee and gave the answer itself, so without a restart there is no offer
    // of its own for this one to match.
    auto s = base(CallSignalKind::answer);
    s.sdp = QStringLiteral("v=0\r\ngarbage");
    hostile.emplace_back("a second answer without a restart", s);
  }
  {
    // The repeated offer carries the id of the call in progress. It must not be taken for a second
    // call, which would be answered with busy.
    auto s = base(CallSignalKind::offer);
    hostile.emplace_back("a repeated offer of the same call", s);
  }
  {
    auto s = base(CallSignalKind::offer);
    s.restart = true;
    s.sdp = QStringLiteral("v=0\r\n");
    s.peerDevice = 99;
    hostile.emplace_back("a restart offer from another device", s);
  }
  {
    // An empty id matches no call, and this offer must not draw a busy reply either.
    auto s = base(CallSignalKind::offer);
    s.callId.clear();
    hostile.emplace_back("an offer without a call id", s);
  }
  {
    auto s = base(CallSignalKind::busy);
    hostile.emplace_back("busy after the answer", s);
  }
  {
    auto s = base(CallSignalKind::ice);
    s.candidates = {QStringLiteral(""), QStringLiteral("x-orlind-link:1:poor")};
    hostile.emplace_back("candidates that are empty or link texts", s);
  }
  {
    // A signal from one's own other device can end a call that still rings here, but not one that
    // this device has answered.
    auto s = base(CallSignalKind::hangup);
    s.fromOwnDevice = true;
    hostile.emplace_back("an own-device hang-up of an answered call", s);
  }
  // The cases run one after another against the same call, so an effect left behind by one of them
  // would also show in those that follow.
  for (auto& [what, s] : hostile) {
    p.b.transport.deliver(s);
    p.pump();
    ASSERT_TRUE(p.b.controller->state()) << what;
    EXPECT_EQ(p.b.phase(), CallPhase::active) << what;
    // Silence is part of the rule: a refused signal gets no reply, not even busy.
    EXPECT_EQ(p.b.transport.sent.size() - sentBefore, 0u) << what;
  }
  EXPECT_EQ(p.b.transport.records.size(), recordsBefore);
  EXPECT_EQ(p.b.controller->state()->peerUserId, before.peerUserId);
}

TEST(CallController, SignalsOutOfOrderForARingingCallChangeNothing) {
  CallPair p;
  // Nothing travels by itself here, so the callee receives just the signals that the test
  // delivers, in the order it chooses.
  p.carry = false;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto offer = testing::carried(p.a, p.a.controller->state()->callId, p.a.sentOf(CallSignalKind::offer).at(0),
                                p.clock->now());
  p.b.transport.deliver(offer);
  p.pump();
  ASSERT_EQ(p.b.phase(), CallPhase::incoming);
  const size_t sent = p.b.transport.sent.size();
  // The copy keeps the offer's peer, device and call id, so what makes it wrong is its kind
  // arriving while the call still rings.
  auto like = [&](CallSignalKind kind) {
    auto s = offer;
    s.kind = kind;
    s.sdp.clear();
    return s;
  };
  // A restart makes sense for a call that is already known. With a foreign id it must neither ring
  // nor be answered with busy.
  auto restartOther = like(CallSignalKind::offer);
  restartOther.callId = QByteArray(16, '\x02');
  restartOther.restart = true;
  // An offer marked as coming from the user's own device, with a new id, must not disturb the call
  // that rings.
  auto ownOffer = offer;
  ownOffer.callId = QByteArray(16, '\x03');
  ownOffer.fromOwnDevice = true;
  auto answer = like(CallSignalKind::answer);
  // The answer gets a real description, so it can't be refused merely for having none.
  answer.sdp = offer.sdp;
  for (const auto& s : {answer, like(CallSignalKind::ringing), like(CallSignalKind::busy), restartOther, ownOffer,
                        like(CallSignalKind::media)}) {
    p.b.transport.deliver(s);
    p.pump();
    EXPECT_EQ(p.b.phase(), CallPhase::incoming) << int(s.kind);
  }
  EXPECT_EQ(p.b.transport.sent.size(), sent);
  EXPECT_TRUE(p.b.transport.records.empty());
  // Candidates that come before the answer wait and are used once it is accepted.
  auto ice = like(CallSignalKind::ice);
  ice.candidates = {QStringLiteral("candidate:1 1 udp 2122260223 10.0.1.1 50001 typ host generation 0 ufrag f1g1")};
  p.b.transport.deliver(ice);
  // Carrying has to be on before accept, so that the answer can reach the caller.
  p.carry = true;
  p.b.controller->accept();
  p.pump();
  EXPECT_GE(p.b.rtc.connections.back()->candidatesAdded, 1);
  // An own-device answer of another device ends the ringing call here, unrecorded.
  CallPair q;
  q.a.controller->startCall(q.b.user, false);
  q.pump();
  CallSignalIn elsewhere;
  // An own-device signal bears the callee's own user name. It is matched to the ringing call by
  // the call id.
  elsewhere.peerUserId = q.b.user;
  elsewhere.peerDevice = 8;
  elsewhere.fromOwnDevice = true;
  elsewhere.callId = q.b.controller->state()->callId;
  elsewhere.kind = CallSignalKind::answer;
  q.b.transport.deliver(elsewhere);
  q.carry = false;
  q.pump();
  EXPECT_EQ(q.b.controller->state()->endReason, CallEndReason::answeredElsewhere);
  EXPECT_TRUE(q.b.transport.records.empty());
  // No hang-up may go to the caller, since the call now belongs to the device that answered it.
  EXPECT_TRUE(q.b.sentOf(CallSignalKind::hangup).empty());
}

// A caller device that offers again under a new id has given up its first call. The new offer
// takes over the ringing at once, and the first call is recorded as missed.
TEST(CallController, ASecondOfferFromTheSameDeviceReplacesTheRingingCall) {
  CallPair p;
  p.carry = false;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto first = testing::carried(p.a, p.a.controller->state()->callId, p.a.sentOf(CallSignalKind::offer).at(0),
                                p.clock->now());
  p.b.transport.deliver(first);
  p.pump();
  auto second = first;
  // Peer and device stay the same and only the call id changes, which is what makes this a
  // replacement.
  second.callId = newCallId(p.clock->now());
  p.b.transport.deliver(second);
  p.pump();
  ASSERT_EQ(p.b.phase(), CallPhase::incoming);
  EXPECT_EQ(p.b.controller->state()->callId, second.callId);
  // The single record belongs to the replaced call; the one now ringing has no outcome yet.
  ASSERT_EQ(p.b.transport.records.size(), 1u);
  EXPECT_EQ(p.b.transport.records[0].callId, first.callId);
  EXPECT_EQ(p.b.transport.records[0].outcome, CallOutcome::missed);
  EXPECT_EQ(p.b.count("call_replaced"), 1);
  // From another device of the same peer it is a second call: busy.
  auto third = second;
  third.callId = newCallId(p.clock->now());
  third.peerDevice = 4;
  p.b.transport.deliver(third);
  p.pump();
  EXPECT_EQ(p.b.controller->state()->callId, second.callId);
  EXPECT_EQ(p.b.transport.sent.back().signal.kind, CallSignalKind::busy);
}

// The ring time is 45 s less the age of the offer, capped at 45 s. An offer sent 40 s ago rings
// for 5 s. One dated an hour ahead would ring for 3645 s without the cap.
TEST(CallController, RingTimeCountsFromTheOfferAndNeverExceeds45Seconds) {
  struct Case {
    int sentSecondsAgo;  // negative: a sender whose clock runs ahead
    int ringsMs;
  } cases[] = {{40, 5000}, {0, 45000}, {-3600, 45000}};
  for (const auto& c : cases) {
    CallPair p;
    CallSignalIn offer;
    offer.peerUserId = p.a.user;
    offer.peerDevice = p.a.device;
    offer.callId = newCallId(p.clock->now());
    offer.kind = CallSignalKind::offer;
    // This short description is enough because the call is never accepted here.
    offer.sdp = QStringLiteral("v=0\r\n");
    // The sign is turned: 40 gives a time 40 s in the past, and -3600 gives one an hour in the
    // future.
    offer.sentAt = p.clock->now().addSecs(-c.sentSecondsAgo);
    p.b.transport.deliver(offer);
    p.pump();
    ASSERT_EQ(p.b.phase(), CallPhase::incoming) << c.sentSecondsAgo;
    // The phase is checked 100 ms before and 100 ms after the expected end, for example at 4.9 s
    // and 5.1 s for the first case.
    p.advance(c.ringsMs - 100, 100);
    EXPECT_EQ(p.b.phase(), CallPhase::incoming) << c.sentSecondsAgo;
    p.advance(200, 100);
    ASSERT_TRUE(p.b.controller->state());
    EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::missed) << c.sentSecondsAgo;
  }
}

TEST(CallController, OffersThatCannotRingAreAnsweredBusyOrRecordedMissed) {
  CallPair p;
  p.connect();
  // A third party calls during the call: busy and a missed record, nothing rings.
  CallSignalIn offer;
  offer.peerUserId = QStringLiteral("carol");
  offer.peerDevice = 3;
  offer.callId = newCallId(p.clock->now());
  offer.kind = CallSignalKind::offer;
  offer.sdp = QStringLiteral("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n");
  offer.sentAt = p.clock->now();
  p.b.transport.deliver(offer);
  p.pump();
  EXPECT_EQ(p.b.phase(), CallPhase::active);
  ASSERT_FALSE(p.b.transport.sent.empty());
  EXPECT_EQ(p.b.transport.sent.back().signal.kind, CallSignalKind::busy);
  // The busy reply must go to the third party; sent to the peer of the running call it would
  // concern the wrong person.
  EXPECT_EQ(p.b.transport.sent.back().peerUserId, QStringLiteral("carol"));
  EXPECT_EQ(p.b.transport.records.back().outcome, CallOutcome::missed);

  // A stale offer with no call is recorded, never rung and never answered.
  CallPair q;
  // Only the stale flag differs from the offer above, and this time there is no call in progress,
  // so busy would be the wrong reply as well.
  auto stale = offer;
  stale.stale = true;
  q.b.transport.deliver(stale);
  q.pump();
  EXPECT_FALSE(q.b.controller->state().has_value());
  EXPECT_TRUE(q.b.transport.sent.empty());
  EXPECT_EQ(q.b.transport.records.size(), 1u);
}

TEST(CallController, SecretaryCallbackIsClampedAndNeedsACard) {
  {
    CallPair p;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    p.b.controller->callbackLater(10);  // no card: nothing happens
    EXPECT_EQ(p.b.phase(), CallPhase::incoming);
    EXPECT_TRUE(p.b.sentOf(CallSignalKind::hangup).empty());
  }
  // The minutes are held to the range 1 to 240: 0 becomes 1, 500 becomes 240, and 30 passes
  // unchanged.
  for (auto [minutes, sent] : {std::pair{0, 1}, {500, 240}, {30, 30}}) {
    CallPair q;
    // With carrying off the plain offer never reaches the callee by itself, which leaves room to
    // add the card to it by hand.
    q.carry = false;
    q.a.controller->startCall(q.b.user, false);
    q.pump();
    auto offers = q.a.sentOf(CallSignalKind::offer);
    ASSERT_EQ(offers.size(), 1u);
    auto in = testing::carried(q.a, q.a.controller->state()->callId, offers[0], q.clock->now());
    // The card sits on the incoming signal and is not part of what the caller sent.
    in.card = CallCard{.headline = QStringLiteral("Screened")};
    q.b.transport.deliver(in);
    q.pump();
    ASSERT_EQ(q.b.phase(), CallPhase::incoming);
    q.b.controller->callbackLater(minutes);
    auto hang = q.b.sentOf(CallSignalKind::hangup);
    ASSERT_EQ(hang.size(), 1u);
    EXPECT_EQ(hang[0].reason, CallHangupReason::callbackLater);
    EXPECT_EQ(hang[0].callbackMinutes, sent);
    EXPECT_EQ(q.b.controller->state()->endReason, CallEndReason::callbackLater);
  }
}

TEST(CallController, SystemActionsAnswerMuteAndHangUp) {
  CallPair p;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  // The platform's answer action has to do the same as accept(), and its hang-up action below the
  // same as hangUp().
  emit p.b.platform->action(CallAction::answer);
  p.pump();
  p.advance(400);
  ASSERT_EQ(p.b.phase(), CallPhase::active);
  emit p.b.platform->systemMute(true);
  EXPECT_TRUE(p.b.controller->state()->muted);
  // Muting disables the microphone track and keeps it in place, so the same pointer can be checked
  // again after unmuting.
  auto mic = p.b.rtc.openedStreams.at(0)->tracks().at(0);
  EXPECT_FALSE(mic->enabled());
  // The system's mute and the toggle share one state: the toggle finds the call muted by the
  // system and so unmutes it.
  p.b.controller->toggleMute();
  EXPECT_FALSE(p.b.controller->state()->muted);
  EXPECT_TRUE(mic->enabled());
  emit p.b.platform->action(CallAction::hangUp);
  p.pump();
  EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::hungUp);
  EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::remoteHungUp);
  // The ended state can be dismissed before its linger ends; a live call cannot.
  p.b.controller->dismiss();
  // No time has passed since the hang-up, so it is dismiss() and not the 2 s linger that clears
  // the state.
  EXPECT_FALSE(p.b.controller->state().has_value());
}

// A broken signal stream is written to the start-up log under its own name and leaves the
// call as it was.
TEST(CallController, ASignalStreamErrorIsLoggedAndTheCallGoesOn) {
  QTemporaryDir logDir;
  // The variable is set before the log path is asked for, so the log lands in the temporary
  // folder. That folder is declared before the pair and therefore outlives it.
  qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
  CallPair p;
  p.connect();
  ASSERT_EQ(p.b.phase(), CallPhase::active);
  emit p.b.transport.signalError(QStringLiteral("stream reset"));
  // The file is read without a pump in between, so the line must have been written by the time the
  // emit returns.
  QFile f(startupLogPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("call signals: stream reset"));
  EXPECT_EQ(p.b.phase(), CallPhase::active);
}

TEST(CallController, AcceptingAnOfferWithABrokenDescriptionFailsCleanly) {
  CallPair p;
  CallSignalIn offer;
  offer.peerUserId = p.a.user;
  offer.peerDevice = p.a.device;
  offer.callId = newCallId(p.clock->now());
  offer.kind = CallSignalKind::offer;
  // QStringLiteral takes its length from the literal, so the embedded zero doesn't cut the text
  // short and the bytes after it are part of the description.
  offer.sdp = QStringLiteral("not an SDP \0\r\n\xff");
  offer.sentAt = p.clock->now();
  p.b.transport.deliver(offer);
  p.pump();
  // The description isn't examined while the call rings; the failure comes with accept().
  ASSERT_EQ(p.b.phase(), CallPhase::incoming);
  p.b.controller->accept();
  p.pump();
  ASSERT_TRUE(p.b.controller->state());
  EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::failed);
  auto hang = p.b.sentOf(CallSignalKind::hangup);
  ASSERT_EQ(hang.size(), 1u);
  // The caller is told network as the reason, while this side shows and records the call as
  // failed.
  EXPECT_EQ(hang[0].reason, CallHangupReason::network);
  EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::failed);
  // The failed attempt must not leave its connection open.
  EXPECT_TRUE(p.b.rtc.connections.back()->isClosed());
}

}  // namespace
}  // namespace orlind::app::calls
