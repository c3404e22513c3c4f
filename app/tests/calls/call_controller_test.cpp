#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "call_pair.h"
#include "core/startup_log.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;

std::optional<CallOutcome> outcomeOf(const FakeCallTransport& t) {
  if (t.records.empty()) return std::nullopt;
  return t.records.back().outcome;
}

TEST(CallController, PlaceRingAnswerAndHangUpOnEitherSide) {
  for (bool callerHangsUp : {true, false}) {
    CallPair p;
    ASSERT_TRUE(p.a.controller->startCall(p.b.user, false));
    EXPECT_EQ(p.a.phase(), CallPhase::calling);
    p.pump();
    EXPECT_EQ(p.b.phase(), CallPhase::incoming);
    EXPECT_EQ(p.a.phase(), CallPhase::ringing);
    EXPECT_EQ(p.a.sounds->playing, QStringLiteral("ringback"));
    EXPECT_EQ(p.b.sounds->playing, QStringLiteral("ringtone"));
    EXPECT_FALSE(p.a.controller->startCall(QStringLiteral("carol"), false)) << "one call at a time";

    p.b.controller->accept();
    p.pump();
    EXPECT_EQ(p.a.phase(), CallPhase::connecting);
    p.advance(400);  // the 150 ms candidate batches go both ways
    ASSERT_EQ(p.a.phase(), CallPhase::active);
    ASSERT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_FALSE(p.a.sounds->playing);
    // Candidates left in batches, not one signal each.
    EXPECT_GE(p.a.sentOf(CallSignalKind::ice).size(), 1u);
    EXPECT_EQ(p.a.sentOf(CallSignalKind::offer).size(), 1u);

    p.advance(5000);
    auto& ender = callerHangsUp ? p.a : p.b;
    auto& other = callerHangsUp ? p.b : p.a;
    ender.controller->hangUp();
    p.pump();
    EXPECT_EQ(ender.controller->state()->endReason, CallEndReason::hungUp);
    EXPECT_EQ(other.controller->state()->endReason, CallEndReason::remoteHungUp);
    EXPECT_EQ(ender.sounds->played.last(), QStringLiteral("ended"));
    ASSERT_EQ(p.a.transport.records.size(), 1u);
    ASSERT_EQ(p.b.transport.records.size(), 1u);
    EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::answered);
    EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::answered);
    EXPECT_TRUE(p.a.transport.records.back().outgoing);
    EXPECT_GE(p.a.transport.records.back().durationMs, 5000);
    EXPECT_EQ(ender.count("call_end"), 1);

    // The ended state lingers 2 s, then goes.
    p.advance(1900);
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
    EXPECT_EQ(p.b.sentOf(CallSignalKind::hangup).at(0).reason, CallHangupReason::declined);
    EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::declined);
    EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::declined);
    EXPECT_EQ(p.a.sounds->played.last(), QStringLiteral("busy"));
  }
  {
    CallPair p;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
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
  p.advance(44000, 1000);
  EXPECT_EQ(p.a.phase(), CallPhase::ringing);
  p.advance(1100);
  EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::noAnswer);
  EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::noAnswer);
  EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::missed);
  EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::missed);
  EXPECT_EQ(p.b.transport.records.size(), 1u) << "one record, whichever timer fires first";
}

TEST(CallController, LostPathReconnectsThroughARestartOverTheRelay) {
  CallPair p(true);
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  p.net->setPaths(false, true, true);  // the direct path goes away
  p.pump();
  p.advance(3100);  // the 3 s grace of a disconnected connection
  EXPECT_GE(p.a.count("call_restart"), 1);
  p.advance(1000);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_EQ(p.b.phase(), CallPhase::active);
  auto offers = p.a.sentOf(CallSignalKind::offer);
  ASSERT_GE(offers.size(), 2u);
  EXPECT_TRUE(offers.back().restart);
  // The restart offer carries its gathered candidates in its SDP.
  EXPECT_TRUE(offers.back().sdp.contains(QLatin1String("a=candidate:")));
  p.a.controller->hangUp();
  p.pump();
  EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::answered);
}

TEST(CallController, NetworkChangeForcesARestartOnEitherSide) {
  CallPair p(true);
  p.connect();
  ASSERT_EQ(p.b.phase(), CallPhase::active);
  // The callee asks, the caller restarts; a second change right away is forced too.
  p.b.controller->onNetworkChange();
  p.pump();
  p.b.controller->onNetworkChange();
  p.advance(4000);
  auto requests = p.b.sentOf(CallSignalKind::offer);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].restart && requests[0].sdp.isEmpty());
  int restartOffers = 0;
  for (auto& o : p.a.sentOf(CallSignalKind::offer)) restartOffers += o.restart;
  EXPECT_GE(restartOffers, 1);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_EQ(p.b.phase(), CallPhase::active);
}

TEST(CallController, NoPathEndsAfterTheConnectTimeWithAVoiceMessageOffered) {
  CallPair p;
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  p.advance(29000, 1000);
  EXPECT_EQ(p.a.phase(), CallPhase::connecting);
  p.advance(1500);
  ASSERT_EQ(p.a.controller->state()->endReason, CallEndReason::network);
  EXPECT_TRUE(p.a.controller->state()->offerVoice);
  EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::failed);
  // The voice message offer lingers 12 s and hands back the peer.
  p.advance(5000);
  EXPECT_EQ(p.a.controller->sendVoiceInstead(), p.b.user);
  EXPECT_FALSE(p.a.controller->state().has_value());
}

TEST(CallController, MicrophoneRefusedEndsAPlacedCallAndAnsweringFallsBackToListenOnly) {
  {
    CallPair p;
    p.a.mic = MicPermission::denied;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::micDenied);
    EXPECT_TRUE(p.a.transport.sent.empty()) << "nothing reaches the peer";
  }
  {
    CallPair p;
    p.b.mic = MicPermission::blocked;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    p.b.controller->accept();
    p.pump();
    p.advance(400);
    EXPECT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_TRUE(p.b.controller->state()->micMissing);
    EXPECT_TRUE(p.b.controller->state()->micBlocked);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 0);
  }
}

// A computer without a microphone, or without anything to play sound on, still connects the
// call, and the call screen and the start-up log say which one is missing.
TEST(CallController, AMissingMicrophoneOrSpeakerIsSaidAsTheCallStartsOrIsAnswered) {
  QTemporaryDir logDir;
  qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
  auto log = [] {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  {
    CallPair p;
    p.a.devices.input = false;
    p.b.devices.output = false;
    ASSERT_TRUE(p.a.controller->startCall(p.b.user, false));
    EXPECT_TRUE(p.a.controller->state()->noMicrophone) << "said while it rings";
    EXPECT_FALSE(p.a.controller->state()->noSpeaker);
    EXPECT_TRUE(log().contains("calls: no microphone found"));
    p.pump();
    EXPECT_FALSE(p.b.controller->state()->noSpeaker) << "not before the answer";
    p.b.controller->accept();
    p.pump();
    p.advance(400);
    ASSERT_EQ(p.a.phase(), CallPhase::active);
    ASSERT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_TRUE(p.a.controller->state()->noMicrophone);
    EXPECT_TRUE(p.b.controller->state()->noSpeaker);
    EXPECT_FALSE(p.b.controller->state()->noMicrophone);
    EXPECT_FALSE(p.a.controller->state()->micMissing) << "not the missing permission";
    EXPECT_TRUE(log().contains("calls: no speaker or headphones found"));
  }
  {
    // Both devices there: nothing is said.
    CallPair p;
    p.connect();
    ASSERT_EQ(p.a.phase(), CallPhase::active);
    for (auto* side : {&p.a, &p.b}) {
      EXPECT_FALSE(side->controller->state()->noMicrophone);
      EXPECT_FALSE(side->controller->state()->noSpeaker);
    }
  }
  qunsetenv("LOCALAPPDATA");
}

// An answer without the microphone permission goes on listen-only; the microphone is asked
// for during the call and the banner's action asks again, or opens the system's settings
// where only they can grant it.
TEST(CallController, AListenOnlyAnswerGetsItsMicrophoneWhenAllowedDuringTheCall) {
  auto permsFor = [](const testing::Side& s, const QString& why) {
    QStringList out;
    for (auto& e : s.events)
      if (e.event == QLatin1String("perm") && e.fields.value("for") == why) out << e.fields.value("state").toString();
    return out;
  };
  {
    // Asked at once after the answer and refused; the banner asks again and it is granted.
    CallPair p;
    p.b.mic = MicPermission::denied;
    p.b.asked = MicPermission::denied;
    p.connect();
    ASSERT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_EQ(p.b.micRequests, 1);
    EXPECT_EQ(permsFor(p.b, "answer/asked"), QStringList{"denied"});
    EXPECT_TRUE(p.b.controller->state()->micMissing);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 0);
    p.b.asked = MicPermission::granted;
    p.b.controller->allowMicrophone();
    p.pump();
    EXPECT_EQ(p.b.micRequests, 2);
    EXPECT_EQ(permsFor(p.b, "call_live"), QStringList{"joined"});
    EXPECT_FALSE(p.b.controller->state()->micMissing);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 1);
    p.b.controller->allowMicrophone();  // no banner any more: nothing is asked
    p.pump();
    EXPECT_EQ(p.b.micRequests, 2);
  }
  {
    // Granted when asked during the call: the microphone joins without the banner.
    CallPair p;
    p.b.mic = MicPermission::denied;
    p.connect();
    EXPECT_FALSE(p.b.controller->state()->micMissing);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 1);
  }
  {
    // Blocked: nothing is asked, the banner opens the settings and says so.
    CallPair p;
    p.b.mic = MicPermission::blocked;
    p.connect();
    EXPECT_EQ(p.b.micRequests, 0);
    p.b.controller->allowMicrophone();
    p.pump();
    EXPECT_EQ(p.b.micRequests, 0);
    EXPECT_EQ(p.b.settingsOpened, 1);
    EXPECT_TRUE(p.b.controller->state()->micBlocked);
    EXPECT_TRUE(p.b.controller->state()->micMissing);
  }
}

TEST(CallController, GlareKeepsTheCallWhoseIdSortsFirst) {
  CallPair p;
  p.carry = false;
  p.a.controller->startCall(p.b.user, false);
  p.b.controller->startCall(p.a.user, false);
  p.pump();
  const QByteArray idA = p.a.controller->state()->callId, idB = p.b.controller->state()->callId;
  p.carry = true;
  // Both offers cross on the wire.
  p.wire.emplace_back(&p.b, testing::carried(p.a, idA, p.a.transport.sent.back().signal, p.clock->now()));
  p.wire.emplace_back(&p.a, testing::carried(p.b, idB, p.b.transport.sent.back().signal, p.clock->now()));
  p.pump();
  p.advance(400);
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
  const size_t sentBefore = p.b.transport.sent.size();
  const size_t recordsBefore = p.b.transport.records.size();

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
    auto s = base(CallSignalKind::answer);
    s.sdp = QStringLiteral("v=0\r\ngarbage");
    hostile.emplace_back("a second answer without a restart", s);
  }
  {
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
    auto s = base(CallSignalKind::hangup);
    s.fromOwnDevice = true;
    hostile.emplace_back("an own-device hang-up of an answered call", s);
  }
  for (auto& [what, s] : hostile) {
    p.b.transport.deliver(s);
    p.pump();
    ASSERT_TRUE(p.b.controller->state()) << what;
    EXPECT_EQ(p.b.phase(), CallPhase::active) << what;
    EXPECT_EQ(p.b.transport.sent.size() - sentBefore, 0u) << what;
  }
  EXPECT_EQ(p.b.transport.records.size(), recordsBefore);
  EXPECT_EQ(p.b.controller->state()->peerUserId, before.peerUserId);
}

TEST(CallController, SignalsOutOfOrderForARingingCallChangeNothing) {
  CallPair p;
  p.carry = false;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto offer = testing::carried(p.a, p.a.controller->state()->callId, p.a.sentOf(CallSignalKind::offer).at(0),
                                p.clock->now());
  p.b.transport.deliver(offer);
  p.pump();
  ASSERT_EQ(p.b.phase(), CallPhase::incoming);
  const size_t sent = p.b.transport.sent.size();
  auto like = [&](CallSignalKind kind) {
    auto s = offer;
    s.kind = kind;
    s.sdp.clear();
    return s;
  };
  auto restartOther = like(CallSignalKind::offer);
  restartOther.callId = QByteArray(16, '\x02');
  restartOther.restart = true;
  auto ownOffer = offer;
  ownOffer.callId = QByteArray(16, '\x03');
  ownOffer.fromOwnDevice = true;
  auto answer = like(CallSignalKind::answer);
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
  p.carry = true;
  p.b.controller->accept();
  p.pump();
  EXPECT_GE(p.b.rtc.connections.back()->candidatesAdded, 1);
  // An own-device answer of another device ends the ringing call here, unrecorded.
  CallPair q;
  q.a.controller->startCall(q.b.user, false);
  q.pump();
  CallSignalIn elsewhere;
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
  EXPECT_TRUE(q.b.sentOf(CallSignalKind::hangup).empty());
}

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
  second.callId = newCallId(p.clock->now());
  p.b.transport.deliver(second);
  p.pump();
  ASSERT_EQ(p.b.phase(), CallPhase::incoming);
  EXPECT_EQ(p.b.controller->state()->callId, second.callId);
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
    offer.sdp = QStringLiteral("v=0\r\n");
    offer.sentAt = p.clock->now().addSecs(-c.sentSecondsAgo);
    p.b.transport.deliver(offer);
    p.pump();
    ASSERT_EQ(p.b.phase(), CallPhase::incoming) << c.sentSecondsAgo;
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
  EXPECT_EQ(p.b.transport.sent.back().peerUserId, QStringLiteral("carol"));
  EXPECT_EQ(p.b.transport.records.back().outcome, CallOutcome::missed);

  // A stale offer with no call is recorded, never rung and never answered.
  CallPair q;
  auto stale = offer;
  stale.stale = true;
  q.b.transport.deliver(stale);
  q.pump();
  EXPECT_FALSE(q.b.controller->state().has_value());
  EXPECT_TRUE(q.b.transport.sent.empty());
  EXPECT_EQ(q.b.transport.records.size(), 1u);
}

TEST(CallController, TransportErrorsEndTheCallByKind) {
  struct Case {
    CallTransportErrorKind kind;
    CallEndReason reason;
  } cases[] = {{CallTransportErrorKind::network, CallEndReason::offline},
               {CallTransportErrorKind::notImplemented, CallEndReason::unavailable},
               {CallTransportErrorKind::refused, CallEndReason::failed},
               {CallTransportErrorKind::verificationBroken, CallEndReason::failed}};
  for (const auto& c : cases) {
    CallPair p;
    p.a.transport.sendError = CallTransportError{c.kind, QStringLiteral("no")};
    p.a.controller->startCall(p.b.user, true);
    p.pump();
    ASSERT_TRUE(p.a.controller->state());
    EXPECT_EQ(p.a.controller->state()->endReason, c.reason);
    EXPECT_TRUE(p.a.transport.records.empty()) << "an outgoing call refused by the transport is not recorded";
    EXPECT_EQ(p.a.controller->brokenRefusal().has_value(), c.kind == CallTransportErrorKind::verificationBroken);
  }
}

TEST(CallController, VideoCallOpensCamerasAndTellsThePeer) {
  CallPair p;
  p.connect(true);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_TRUE(p.a.controller->state()->localVideo);
  EXPECT_TRUE(p.b.controller->state()->localVideo);
  EXPECT_TRUE(p.a.controller->state()->remoteVideo);
  p.b.controller->setCamera(false);
  p.pump();
  EXPECT_FALSE(p.b.controller->state()->localVideo);
  EXPECT_FALSE(p.a.controller->state()->remoteVideo);
  EXPECT_EQ(p.b.sentOf(CallSignalKind::media).size(), 1u);
  p.b.controller->setCamera(false);  // unchanged: nothing more is sent
  p.pump();
  EXPECT_EQ(p.b.sentOf(CallSignalKind::media).size(), 1u);
}

// The video renderers of a call: each side previews its camera and shows the other's; the
// preview loses its source when the camera goes off and gets the new stream when it comes
// back; the end of the call disposes of them.
TEST(CallController, VideoRenderersShowThePreviewAndThePeer) {
  CallPair p;
  p.connect(true);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto a = p.a.controller->videoRenderers(), b = p.b.controller->videoRenderers();
  ASSERT_TRUE(a && b);
  for (auto& r : {a, b}) {
    ASSERT_TRUE(r->local && r->remote);
    EXPECT_TRUE(std::static_pointer_cast<rtc::FakeRenderer>(r->local)->source);
    EXPECT_TRUE(std::static_pointer_cast<rtc::FakeRenderer>(r->remote)->source);
    EXPECT_TRUE(r->remoteLive);
  }
  int changes = 0;
  QObject::connect(b.get(), &CallVideoRenderers::changed, [&] { ++changes; });
  auto preview = std::static_pointer_cast<rtc::FakeRenderer>(b->local);
  const auto first = preview->source;
  p.b.controller->setCamera(false);
  p.pump();
  EXPECT_FALSE(preview->source);
  EXPECT_GE(changes, 1);
  p.b.controller->setCamera(true);
  p.pump();
  EXPECT_EQ(b->local, preview) << "the preview survives the camera going off";
  ASSERT_TRUE(preview->source);
  EXPECT_NE(preview->source, first);
  p.a.controller->hangUp();
  p.pump();
  EXPECT_TRUE(a->disposed && b->disposed);
  EXPECT_TRUE(preview->disposed);
}

TEST(CallController, CameraFailureShowsANoticeAndKeepsTheCall) {
  CallPair p;
  p.a.rtc.cameraError = rtc::RtcMediaError{rtc::RtcMediaError::Kind::denied, QStringLiteral("no")};
  p.connect(true);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_FALSE(p.a.controller->state()->localVideo);
  EXPECT_EQ(p.a.controller->state()->videoNotice, CallVideoNotice::cameraDenied);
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
  for (auto [minutes, sent] : {std::pair{0, 1}, {500, 240}, {30, 30}}) {
    CallPair q;
    q.carry = false;
    q.a.controller->startCall(q.b.user, false);
    q.pump();
    auto offers = q.a.sentOf(CallSignalKind::offer);
    ASSERT_EQ(offers.size(), 1u);
    auto in = testing::carried(q.a, q.a.controller->state()->callId, offers[0], q.clock->now());
    in.card = CallCard{QStringLiteral("Screened"), {}, {}, false, {}};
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
  emit p.b.platform->action(CallAction::answer);
  p.pump();
  p.advance(400);
  ASSERT_EQ(p.b.phase(), CallPhase::active);
  emit p.b.platform->systemMute(true);
  EXPECT_TRUE(p.b.controller->state()->muted);
  auto mic = p.b.rtc.openedStreams.at(0)->tracks().at(0);
  EXPECT_FALSE(mic->enabled());
  p.b.controller->toggleMute();
  EXPECT_FALSE(p.b.controller->state()->muted);
  EXPECT_TRUE(mic->enabled());
  emit p.b.platform->action(CallAction::hangUp);
  p.pump();
  EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::hungUp);
  EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::remoteHungUp);
  // The ended state can be dismissed before its linger ends; a live call cannot.
  p.b.controller->dismiss();
  EXPECT_FALSE(p.b.controller->state().has_value());
}

TEST(CallController, APhoneCallHoldsTheCallAndThePeerIsTold) {
  CallPair p;
  p.connect();
  p.advance(3100);  // a first link level is known and sent
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  emit p.a.cellular->changed(CellularState::offhook);
  p.pump();
  EXPECT_TRUE(p.a.controller->state()->held);
  EXPECT_FALSE(p.a.rtc.openedStreams.at(0)->tracks().at(0)->enabled());
  EXPECT_TRUE(p.a.sentOf(CallSignalKind::link).back().hold);
  EXPECT_TRUE(p.b.controller->state()->peerHeld);
  p.a.controller->toggleMute();  // muting and unmuting while held keeps the microphone off
  p.a.controller->toggleMute();
  EXPECT_FALSE(p.a.rtc.openedStreams.at(0)->tracks().at(0)->enabled());
  emit p.a.cellular->changed(CellularState::ringing);  // keeps the hold
  EXPECT_TRUE(p.a.controller->state()->held);
  emit p.a.cellular->changed(CellularState::idle);
  p.pump();
  EXPECT_FALSE(p.a.controller->state()->held);
  EXPECT_TRUE(p.a.rtc.openedStreams.at(0)->tracks().at(0)->enabled());
  EXPECT_FALSE(p.b.controller->state()->peerHeld);
}

// A hold is told at once, before any link level was sent, and once more 2 s later.
TEST(CallController, AHoldIsToldAtOnceAndAgainTwoSecondsLater) {
  CallPair p;
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto holds = [&](bool held) {
    int n = 0;
    for (auto& s : p.a.sentOf(CallSignalKind::link)) n += s.hold == held;
    return n;
  };
  ASSERT_EQ(holds(true), 0);
  emit p.a.cellular->changed(CellularState::offhook);
  p.pump();
  EXPECT_EQ(holds(true), 1);
  EXPECT_TRUE(p.b.controller->state()->peerHeld);
  p.advance(2000);
  EXPECT_EQ(holds(true), 2);
  emit p.a.cellular->changed(CellularState::idle);
  p.pump();
  EXPECT_FALSE(p.b.controller->state()->peerHeld);
  p.advance(2000);
  EXPECT_EQ(holds(true), 2) << "the repeat after the resume says resumed";
}

TEST(CallController, PeerHangUpsEndByWhoCalledAndWhetherItWasAnswered) {
  struct Case {
    bool weCall;
    bool answered;
    std::optional<CallHangupReason> reason;
    CallEndReason end;
    CallOutcome outcome;
    CallEndCause cause;
    const char* tone;  // the last sound asked for, or "" for none
  } cases[] = {
      {false, false, CallHangupReason::normal, CallEndReason::missed, CallOutcome::missed, CallEndCause::unanswered, ""},
      {true, false, CallHangupReason::noMicrophone, CallEndReason::peerNoMic, CallOutcome::failed, CallEndCause::remote, "busy"},
      {true, false, CallHangupReason::noAnswer, CallEndReason::noAnswer, CallOutcome::noAnswer, CallEndCause::unanswered, "busy"},
      {true, false, CallHangupReason::callbackLater, CallEndReason::declined, CallOutcome::declined, CallEndCause::remote, "busy"},
      {true, false, std::nullopt, CallEndReason::declined, CallOutcome::declined, CallEndCause::remote, "busy"},
      {true, true, CallHangupReason::network, CallEndReason::network, CallOutcome::answered, CallEndCause::failed, "ended"},
      {false, true, CallHangupReason::normal, CallEndReason::remoteHungUp, CallOutcome::answered, CallEndCause::remote, "ended"},
      {false, true, std::nullopt, CallEndReason::remoteHungUp, CallOutcome::answered, CallEndCause::remote, "ended"},
  };
  for (const auto& c : cases) {
    CallPair p;
    auto& caller = c.weCall ? p.a : p.b;
    auto& callee = c.weCall ? p.b : p.a;
    caller.controller->startCall(callee.user, false);
    p.pump();
    if (c.answered) {
      callee.controller->accept();
      p.pump();
      p.advance(400);
      ASSERT_EQ(p.a.phase(), CallPhase::active);
    }
    // `a` is the side under test; the hang-up comes from `b`.
    p.carry = false;
    CallSignalIn in;
    in.peerUserId = p.b.user;
    in.peerDevice = p.b.device;
    in.callId = p.a.controller->state()->callId;
    in.kind = CallSignalKind::hangup;
    in.reason = c.reason;
    in.sentAt = p.clock->now();
    p.a.sounds->played.clear();
    p.a.transport.deliver(in);
    p.pump();
    const auto& st = p.a.controller->state();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->endReason, c.end) << int(c.end);
    EXPECT_EQ(outcomeOf(p.a.transport), c.outcome) << int(c.end);
    ASSERT_FALSE(p.a.platform->causes.empty());
    EXPECT_EQ(p.a.platform->causes.back(), c.cause) << int(c.end);
    EXPECT_EQ(p.a.sounds->played.isEmpty() ? QString() : p.a.sounds->played.last(), QString::fromLatin1(c.tone))
        << int(c.end);
    EXPECT_TRUE(p.a.sentOf(CallSignalKind::hangup).empty()) << "a received hang-up is not answered";
  }
}

TEST(CallController, AcceptingAnOfferWithABrokenDescriptionFailsCleanly) {
  CallPair p;
  CallSignalIn offer;
  offer.peerUserId = p.a.user;
  offer.peerDevice = p.a.device;
  offer.callId = newCallId(p.clock->now());
  offer.kind = CallSignalKind::offer;
  offer.sdp = QStringLiteral("not an SDP \0\r\n\xff");
  offer.sentAt = p.clock->now();
  p.b.transport.deliver(offer);
  p.pump();
  ASSERT_EQ(p.b.phase(), CallPhase::incoming);
  p.b.controller->accept();
  p.pump();
  ASSERT_TRUE(p.b.controller->state());
  EXPECT_EQ(p.b.controller->state()->endReason, CallEndReason::failed);
  auto hang = p.b.sentOf(CallSignalKind::hangup);
  ASSERT_EQ(hang.size(), 1u);
  EXPECT_EQ(hang[0].reason, CallHangupReason::network);
  EXPECT_EQ(outcomeOf(p.b.transport), CallOutcome::failed);
  EXPECT_TRUE(p.b.rtc.connections.back()->isClosed());
}

}  // namespace
}  // namespace orlind::app::calls
