// The peer connection: drops ridden out or reconnected, ICE restarts and their debounce,
// network changes and late relay credentials.

#include <gtest/gtest.h>

#include "call_pair.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::connectionOf;
using testing::eventsOf;
using testing::outcomeOf;

// Dropping the direct path on a live call must lead back to an active one within 4.1 s (3100 +
// 1000 ms), with the restart coming from the caller.
TEST(CallConnection, LostPathReconnectsThroughARestartOverTheRelay) {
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
  // The offer that placed the call is in this list too, so a restart shows as a second entry at
  // least.
  auto offers = p.a.sentOf(CallSignalKind::offer);
  ASSERT_GE(offers.size(), 2u);
  EXPECT_TRUE(offers.back().restart);
  // The restart offer carries its gathered candidates in its SDP.
  EXPECT_TRUE(offers.back().sdp.contains(QLatin1String("a=candidate:")));
  // The outcome stays answered after the drop, because the call had connected and was ended by a
  // hang-up.
  p.a.controller->hangUp();
  p.pump();
  EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::answered);
}

TEST(CallConnection, NetworkChangeForcesARestartOnEitherSide) {
  CallPair p(true);
  p.connect();
  ASSERT_EQ(p.b.phase(), CallPhase::active);
  // The callee asks, the caller restarts; a second change right away is forced too.
  p.b.controller->onNetworkChange();
  p.pump();
  // No time is advanced between the two changes, so an unforced restart would be dropped here by
  // the 3 s debounce.
  p.b.controller->onNetworkChange();
  p.advance(4000);
  auto requests = p.b.sentOf(CallSignalKind::offer);
  ASSERT_EQ(requests.size(), 2u);
  // The callee's request is an offer with the restart flag and no SDP. The caller turns it into a
  // restart offer of its own, which is counted below.
  EXPECT_TRUE(requests[0].restart && requests[0].sdp.isEmpty());
  int restartOffers = 0;
  for (auto& o : p.a.sentOf(CallSignalKind::offer)) restartOffers += o.restart;
  EXPECT_GE(restartOffers, 1);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_EQ(p.b.phase(), CallPhase::active);
}

TEST(CallConnection, NoPathEndsAfterTheConnectTimeWithAVoiceMessageOffered) {
  CallPair p;
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  // After 29 s the call is still connecting and after 30.5 s it has ended, so the connect limit
  // lies between these two checks.
  p.advance(29000, 1000);
  EXPECT_EQ(p.a.phase(), CallPhase::connecting);
  p.advance(1500);
  ASSERT_EQ(p.a.controller->state()->endReason, CallEndReason::network);
  EXPECT_TRUE(p.a.controller->state()->offerVoice);
  EXPECT_EQ(outcomeOf(p.a.transport), CallOutcome::failed);
  // The voice message offer lingers 12 s and hands back the peer.
  p.advance(5000);
  // Taking the offer also clears the ended state at once, without waiting for the rest of the 12
  // s.
  EXPECT_EQ(p.a.controller->sendVoiceInstead(), p.b.user);
  EXPECT_FALSE(p.a.controller->state().has_value());
}

TEST(CallConnection, ShortDropsAreRiddenOutAndLongOnesReconnectFor120Seconds) {
  {
    CallPair p;
    p.connect();
    // The drop lasts 2 s, less than the 3 s grace. The 2 s after the recovery run past the moment
    // the grace would have ended, so a timer left running would show up as a restart.
    connectionOf(p.a).forceState(rtc::RtcConnectionState::disconnected);
    p.advance(2000);
    connectionOf(p.a).forceState(rtc::RtcConnectionState::connected);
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
    // The 120 s limit falls between the two checks whether it is counted from the loss (118.1 s,
    // then 124.1 s) or from the end of the 3 s grace (115.1 s, then 121.1 s).
    p.advance(115000, 1000);
    EXPECT_EQ(p.a.phase(), CallPhase::reconnecting);
    p.advance(6000, 1000);
    ASSERT_EQ(p.a.phase(), CallPhase::ended);
    EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::network);
    // Unlike a call that never connected, one that was up offers no voice message, and its record
    // reads answered.
    EXPECT_FALSE(p.a.controller->state()->offerVoice);
    EXPECT_EQ(p.a.transport.records.back().outcome, CallOutcome::answered);
  }
}

TEST(CallConnection, RestartsWithinThreeSecondsAreDroppedUnlessForced) {
  CallPair p;
  // With no path open the connection can't come up by itself and disturb the states forced below.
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
  // Passing through connecting makes the second failure a new change of state.
  connectionOf(p.a).forceState(rtc::RtcConnectionState::connecting);
  connectionOf(p.a).forceState(rtc::RtcConnectionState::failed);  // 1 s later: dropped
  p.pump();
  EXPECT_EQ(eventsOf(p.a, "call_restart").size(), 1u);
  p.a.controller->onNetworkChange();  // forced
  p.pump();
  EXPECT_EQ(eventsOf(p.a, "call_restart").size(), 2u);
  EXPECT_EQ(eventsOf(p.a, "call_restart").back().value("why"), "network");
}

TEST(CallConnection, LateTurnCredentialsLeaveTheCallOnTheDirectPathAlone) {
  CallPair p(true);
  p.a.transport.turnSilent = true;
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  EXPECT_TRUE(eventsOf(p.a, "call_start").empty()) << "waits for the credentials first";
  // The wait for credentials is bounded: by 500 ms the call has started without them, with an
  // empty server list and so no relay to fall back on.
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

}  // namespace
}  // namespace orlind::app::calls
