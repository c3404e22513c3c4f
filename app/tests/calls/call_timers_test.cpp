/*
 * Runs a pair of linked call controllers on a test clock and checks what happens as time passes:
 * timeouts, restarts, quality readings and giving up. A test shapes the network or replaces the
 * statistics of the caller's connection, advances the clock and then reads the caller's event log,
 * its state and the signals it sent. Most waits end just before or just after a limit, so changing
 * a limit in the controller means redoing the sums here. The statistics come from counters that
 * move per reading, not per second.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "call_pair.h"
#include "core/shared_preferences.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::Side;

// Returns copies in the order they were logged. A result does not grow when the clock moves on, so
// tests call it again after every advance they want to see.
std::vector<QVariantMap> eventsOf(const Side& s, const QString& name) {
  std::vector<QVariantMap> out;
  for (auto& e : s.events)
    if (e.event == name) out.push_back(e.fields);
  return out;
}

// Gives the newest connection of that side. After a step that builds a new connection, a reference
// taken earlier points to the old one.
rtc::FakePeerConnection& connectionOf(Side& s) { return *s.rtc.connections.back(); }

// Statistics of a live link whose counters move as the test says.
struct Counters {
  // Running totals, as WebRTC reports them. The controller has to compare two readings to get a
  // rate.
  qint64 bytesIn = 0, bytesOut = 0, packetsIn = 0, samplesIn = 0, responses = 0;
  double energyIn = 0;
  // What a single reading adds, however much time lies between two readings. Setting a step to 0
  // freezes that counter while the others go on, which is how the tests fake one specific fault.
  qint64 bytesInStep = 4000, packetsStep = 50, samplesStep = 48000;
  double energyStep = 0.01;
  // Moves the totals first and then reports them. Tests change entries of the result by position,
  // with 1 for the candidate pair and 3 for the inbound audio, so the order has to stay as it is.
  std::vector<rtc::RtcStatsReport> next() {
    bytesIn += bytesInStep;
    bytesOut += 4000;
    packetsIn += packetsStep;
    samplesIn += samplesStep;
    energyIn += energyStep;
    // Grows with every reading, so the pair looks answered even when a test stops the incoming
    // bytes.
    ++responses;
    // The entries refer to each other by id: the transport names pair P, and P names the local
    // candidate L.
    return {{"T", "transport", {{"selectedCandidatePairId", "P"}}},
            {"P", "candidate-pair",
             {{"currentRoundTripTime", 0.05}, {"responsesReceived", responses}, {"bytesSent", bytesOut},
              {"bytesReceived", bytesIn}, {"localCandidateId", "L"}}},
            {"L", "local-candidate", {{"candidateType", "host"}}},
            {"I", "inbound-rtp",
             {{"kind", "audio"}, {"packetsReceived", packetsIn}, {"packetsLost", 0}, {"jitter", 0.004},
              {"totalSamplesReceived", samplesIn}, {"totalAudioEnergy", energyIn}, {"bytesReceived", bytesIn}}}};
  }
};

TEST(CallTimers, RungTimeoutClimbsToTheTcpRelayAndConnectsThere) {
  CallPair p(true);
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  // Still short of the 7 s the direct rung is given. The next second takes the total to 7.5 s and
  // past it.
  p.advance(6500);
  EXPECT_TRUE(eventsOf(p.a, "call_path").empty());
  p.advance(1000);
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0].value("from"), "direct");
  EXPECT_EQ(path[0].value("rung"), "tcp");
  EXPECT_EQ(path[0].value("why"), "timeout");
  p.net->setPaths(false, false, true);  // only TURN over TCP carries; the 10 s retry finds it
  // The relay rung has run for about 0.5 s, so this ends near 11.5 s: after the 10 s retry, but
  // before the 12 s after which the rung would run out.
  p.advance(11000);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_TRUE(connectionOf(p.a).configuration().relayOnly);
  EXPECT_EQ(connectionOf(p.a).selectedPath(), rtc::FakePath::relayTcp);
}

TEST(CallTimers, LastRungRunningOutEndsTheCallWithAVoiceMessage) {
  CallPair p(true);
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  // The direct rung takes 7 s and the TCP relay 12 s; the extra 200 ms let the last timer fire.
  p.advance(7000 + 12000 + 200, 100);
  ASSERT_TRUE(p.a.controller->state());
  EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::network);
  EXPECT_TRUE(p.a.controller->state()->offerVoice);
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back().value("why"), "exhausted");
  // The other side is told as well, with the same reason, so it does not have to wait for its own
  // timers.
  EXPECT_EQ(p.a.sentOf(CallSignalKind::hangup).at(0).reason, CallHangupReason::network);
}

TEST(CallTimers, AnEarlyFailureRestartsAndALaterOneClimbs) {
  // A failure after 1 s restarts on the same rung, one after 3.5 s moves to the next.
  for (auto [waitMs, climbs] : {std::pair{1000, false}, {3500, true}}) {
    CallPair p(true);
    p.net->setPaths(false, false, false);
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    p.b.controller->accept();
    p.pump();
    p.advance(waitMs);
    connectionOf(p.a).forceState(rtc::RtcConnectionState::failed);
    p.pump();
    auto path = eventsOf(p.a, "call_path");
    EXPECT_EQ(!path.empty() && path[0].value("why") == "failed", climbs) << waitMs;
    auto restarts = eventsOf(p.a, "call_restart");
    ASSERT_FALSE(restarts.empty()) << waitMs;
    // A climb brings a restart of its own, so both cases log one and only the reason tells them
    // apart.
    EXPECT_EQ(restarts[0].value("why"), climbs ? "path_tcp" : "failed") << waitMs;
  }
}

TEST(CallTimers, ShortDropsAreRiddenOutAndLongOnesReconnectFor120Seconds) {
  {
    CallPair p;
    p.connect();
    connectionOf(p.a).forceState(rtc::RtcConnectionState::disconnected);
    p.advance(2000);
    connectionOf(p.a).forceState(rtc::RtcConnectionState::connected);
    // Runs to 4 s after the drop, beyond the point where a lasting one shows as reconnecting. A
    // timer left over from the drop would show up here.
    p.advance(2000);
    EXPECT_EQ(p.a.phase(), CallPhase::active);
    EXPECT_TRUE(eventsOf(p.a, "call_restart").empty());
  }
  {
    CallPair p;
    p.connect();
    p.advance(1000);
    p.net->setPaths(false, false, false);
    p.pump();
    p.advance(3100);
    EXPECT_EQ(p.a.phase(), CallPhase::reconnecting);
    EXPECT_EQ(p.b.phase(), CallPhase::reconnecting);
    // Comes to about 118 s since the loss, still inside the 120 s. The 6 s that follow take it to
    // about 124 s.
    p.advance(115000, 1000);
    EXPECT_EQ(p.a.phase(), CallPhase::reconnecting);
    p.advance(6000, 1000);
    ASSERT_EQ(p.a.phase(), CallPhase::ended);
    EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::network);
    // A voice message is offered when a call never got through. This one was answered, and its
    // record says so too.
    EXPECT_FALSE(p.a.controller->state()->offerVoice);
    EXPECT_EQ(p.a.transport.records.back().outcome, CallOutcome::answered);
  }
}

TEST(CallTimers, RestartsWithinThreeSecondsAreDroppedUnlessForced) {
  CallPair p;
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  p.advance(500);
  connectionOf(p.a).forceState(rtc::RtcConnectionState::failed);
  p.pump();
  ASSERT_EQ(eventsOf(p.a, "call_restart").size(), 1u);
  p.advance(1000);
  // Leaves the failed state first, so that the second failure is a change of state again.
  connectionOf(p.a).forceState(rtc::RtcConnectionState::connecting);
  connectionOf(p.a).forceState(rtc::RtcConnectionState::failed);  // 1 s later: dropped
  p.pump();
  EXPECT_EQ(eventsOf(p.a, "call_restart").size(), 1u);
  // Comes just as soon after the first restart, but a new network makes the old path pointless, so
  // the limit does not apply.
  p.a.controller->onNetworkChange();  // forced
  p.pump();
  EXPECT_EQ(eventsOf(p.a, "call_restart").size(), 2u);
  EXPECT_EQ(eventsOf(p.a, "call_restart").back().value("why"), "network");
}

TEST(CallTimers, LinkLevelsAreSentEverySixSecondsAndShownFor13) {
  CallPair p;
  p.connect();
  p.advance(9100, 100);  // three quality checks
  auto links = p.a.sentOf(CallSignalKind::link);
  // Checks run every 3 s and reports need 6 s between them, so the checks at 3, 6 and 9 s give two
  // reports, not three.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].level, CallLinkLevel::good);
  EXPECT_EQ(p.b.controller->state()->peerLevel, CallLinkLevel::good);
  EXPECT_EQ(p.a.controller->state()->ourLevel, CallLinkLevel::good);
  // The peer stops reporting: its level fades after 13 s.
  p.carry = false;
  // Just over the 13 s a received level stays valid. The other side's own reports were cut off, so
  // nothing renews it.
  p.advance(13100, 100);
  EXPECT_EQ(p.b.controller->state()->peerLevel, CallLinkLevel::unknown);
}

TEST(CallTimers, SilentLinkRestartsThenClimbs) {
  CallPair p(true);
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto counters = std::make_shared<Counters>();
  counters->bytesInStep = 0;  // nothing arrives
  // The source holds its own share of the counters, so it stays valid for as long as the
  // connection keeps it.
  connectionOf(p.a).statsSource = [counters] { return counters->next(); };
  // Three readings fit in here. The first is only a baseline, so it takes the two after it to call
  // the link silent.
  p.advance(9100, 100);  // the first reading of a new pair gives no rate
  auto restarts = eventsOf(p.a, "call_restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].value("why"), "silent");
  EXPECT_EQ(p.a.sentOf(CallSignalKind::link).back().level, CallLinkLevel::poor);
  connectionOf(p.a).statsSource = [counters] { return counters->next(); };  // the restart kept the connection
  // The restart did not help and nothing arrives still, so the next remedy is another path, the
  // TCP relay.
  p.advance(24000, 100);
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back().value("why"), "silent");
  EXPECT_EQ(path.back().value("rung"), "tcp");
}

// A microphone that stays silent while the call is unmuted is reopened once after 6 s, then
// the notice shows; the first sound clears it. A muted stretch counts for nothing.
TEST(CallTimers, ASilentMicrophoneIsReopenedOnceThenShownUntilItIsHeard) {
  CallPair p;
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto counters = std::make_shared<Counters>();
  auto level = std::make_shared<double>(0.0);
  // Adds the microphone's own level to the usual statistics. It is read through a pointer, so the
  // test can change the sound later without replacing the source.
  connectionOf(p.a).statsSource = [counters, level] {
    auto r = counters->next();
    r.push_back({"M", "media-source", {{"kind", "audio"}, {"audioLevel", *level}}});
    return r;
  };
  p.a.controller->toggleMute();
  // Far longer than the 6 s limit, so a muted stretch that counted would have been logged by now.
  p.advance(15000, 100);
  EXPECT_TRUE(eventsOf(p.a, "mic_silent").empty()) << "a muted microphone is meant to be quiet";
  p.a.controller->toggleMute();
  // Connecting has already opened the microphone, so the reopening is counted from here.
  const int opens = p.a.rtc.microphoneOpens;
  p.advance(7000, 100);
  auto silent = eventsOf(p.a, "mic_silent");
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_TRUE(silent[0].value("reopen").toBool());
  EXPECT_EQ(p.a.rtc.microphoneOpens, opens + 1);
  EXPECT_FALSE(p.a.controller->state()->micSilent);
  // The reopened microphone gets its own 6 s before the user is told.
  p.advance(7000, 100);
  silent = eventsOf(p.a, "mic_silent");
  ASSERT_EQ(silent.size(), 2u);
  EXPECT_TRUE(silent[1].value("shown").toBool());
  EXPECT_TRUE(p.a.controller->state()->micSilent);
  EXPECT_EQ(p.a.rtc.microphoneOpens, opens + 1) << "reopened only once";
  *level = 0.2;
  // Long enough for one more reading, and a single one with sound is enough to clear the notice.
  p.advance(3100, 100);
  silent = eventsOf(p.a, "mic_silent");
  ASSERT_EQ(silent.size(), 3u);
  EXPECT_EQ(silent[2].value("fixed"), "shown");
  EXPECT_FALSE(p.a.controller->state()->micSilent);
}

TEST(CallTimers, PlayoutStallTriesThreeFixesThenGivesUp) {
  CallPair p;
  // The call is set up by hand instead of with connect(), because the frozen counters must be in
  // place before the other side accepts.
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto counters = std::make_shared<Counters>();
  counters->samplesStep = 0;  // packets arrive, nothing is decoded
  connectionOf(p.a).statsSource = [counters] { return counters->next(); };
  p.b.controller->accept();
  p.pump();
  p.advance(400);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  p.advance(5000, 50);
  auto stalls = eventsOf(p.a, "playout_stall");
  // Four entries make up one full run: the stall is noticed, playback is refreshed, sound is
  // rerouted to the earpiece, and then it is recorded as not fixed.
  ASSERT_EQ(stalls.size(), 4u);
  EXPECT_EQ(stalls[0].value("why"), "no_samples");
  EXPECT_TRUE(stalls[1].value("refresh").toBool());
  EXPECT_EQ(stalls[2].value("reroute"), "earpiece");
  EXPECT_EQ(stalls[3].value("fixed").toBool(), false);
  p.advance(5000, 50);
  EXPECT_EQ(eventsOf(p.a, "playout_stall").size(), 4u) << "handled once per call";
}

TEST(CallTimers, SlowLinkLowersTheOpusBitrateOnTheSender) {
  CallPair p;
  p.connect();
  auto& connection = connectionOf(p.a);
  auto counters = std::make_shared<Counters>();
  connection.statsSource = [counters] {
    auto r = counters->next();
    // Entry 1 is the candidate pair, whose round trip goes from 0.05 s to 0.45 s.
    r[1].values["currentRoundTripTime"] = 0.45;  // bad, not severe
    return r;
  };
  p.advance(3100, 100);
  EXPECT_EQ(p.a.controller->state()->bitrate, 32000) << "one bad reading moves nothing";
  // The second bad reading in a row takes the bitrate one step down, from 32000 to 28000.
  p.advance(3000, 100);
  EXPECT_EQ(p.a.controller->state()->bitrate, 28000);
  EXPECT_EQ(p.a.controller->state()->ourLevel, CallLinkLevel::fair);
  std::shared_ptr<rtc::RtcSender> audio;
  // Kept in a local so that the list lives as long as the loop over it.
  const auto senders = connection.senders();
  for (auto& s : *senders)
    if (s->track() && s->track()->kind() == rtc::MediaKind::audio) audio = s;
  ASSERT_TRUE(audio);
  // The lower rate has to reach the sender's encoding; changing only the controller's state would
  // not slow anything down.
  EXPECT_EQ(audio->parameters().encodings.at(0).maxBitrate, 28000);
  EXPECT_FALSE(p.a.controller->state()->weak);
}

TEST(CallTimers, LateTurnCredentialsLeaveTheCallOnTheDirectPathAlone) {
  CallPair p(true);
  // The credentials never arrive. The call waits for them only briefly and has started without
  // them by 500 ms, with no relay to climb to, so the ladder is just "direct".
  p.a.transport.turnSilent = true;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  EXPECT_TRUE(eventsOf(p.a, "call_start").empty()) << "waits for the credentials first";
  p.advance(500);
  auto start = eventsOf(p.a, "call_start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].value("ladder"), "direct");
  EXPECT_TRUE(connectionOf(p.a).configuration().iceServers.empty());
  p.b.controller->accept();
  p.pump();
  p.advance(400);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
}

TEST(CallTimers, HeavyLossRestartsTwiceThenGivesUpUntilTheLinkHeals) {
  CallPair p;
  p.connect();
  auto counters = std::make_shared<Counters>();
  auto lossy = std::make_shared<bool>(true);
  connectionOf(p.a).statsSource = [counters, lossy] {
    auto r = counters->next();
    // Entry 3 is the inbound audio. With 50 packets received and 50 lost per reading, the loss is
    // 50 of 100.
    r[3].values["packetsLost"] = *lossy ? counters->packetsIn : qint64(0);  // half of everything is lost
    return r;
  };
  // Long enough for both restarts and the decision to stop. Without that limit a link that stays
  // bad would be restarted over and over.
  p.advance(70000, 500);
  auto restarts = eventsOf(p.a, "call_restart");
  int poor = 0;
  for (auto& r : restarts) poor += r.value("why") == "poor";
  EXPECT_EQ(poor, 2);
  EXPECT_EQ(eventsOf(p.a, "call_stuck_giveup").size(), 1u);
  EXPECT_TRUE(p.a.controller->state()->weak);
  *lossy = false;
  p.advance(15000, 500);  // 12 s of healthy readings reset the count
  *lossy = true;
  p.advance(35000, 500);
  // Counts over the whole log again, so the first two restarts are included and only a number
  // above 2 shows a new one.
  poor = 0;
  for (auto& r : eventsOf(p.a, "call_restart")) poor += r.value("why") == "poor";
  EXPECT_GT(poor, 2) << "restarts are tried again after the link healed";
}

TEST(CallTimers, RememberedRungStartsTheNextCallThere) {
  QTemporaryDir dir;
  // The preferences are shared by the whole process; without the reset an earlier test's store
  // could be the one in use.
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  CallPair p(true);
  // The part after the colon has to match the network key given below. The time is taken from the
  // pair's clock, not the system's, and lies one minute back, so the memory is still fresh.
  prefs->setString("call_path:wifi-1",
                   QStringLiteral("tcp|%1|2").arg(p.clock->now().toMSecsSinceEpoch() - 60000));
  // Rebuild the caller with a memory and a network key.
  CallControllerParts parts;
  parts.transport = &p.a.transport;
  parts.clock = p.clock;
  parts.peerFactory = webRtcPeerFactory(&p.a.rtc);
  parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(&p.a.rtc);
  parts.pathMemory = std::make_shared<CallPathMemory>(prefs);
  parts.networkKey = [](std::function<void(QString)> done) { done(QStringLiteral("wifi-1")); };
  // The lambda copies this pointer, so the new controller logs into the same list that eventsOf
  // reads.
  auto* events = &p.a.events;
  parts.connLog = [events](const QString& e, const QVariantMap& f) { events->push_back({e, f}); };
  p.a.controller = std::make_unique<CallController>(parts);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto start = eventsOf(p.a, "call_start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].value("rung"), "tcp");
  // The remembered rung moves to the front and the direct path stays behind it as the fallback,
  // the reverse of the usual climb.
  EXPECT_EQ(start[0].value("ladder"), "tcp,direct");
  EXPECT_TRUE(start[0].value("remembered").toBool());
  EXPECT_TRUE(start[0].value("relay").toBool());
  EXPECT_TRUE(connectionOf(p.a).configuration().relayOnly);
  p.b.controller->accept();
  p.pump();
  p.advance(400);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  // The controller holds the path memory and with it the preferences, so it goes before they are
  // reset.
  p.a.controller.reset();
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app::calls
