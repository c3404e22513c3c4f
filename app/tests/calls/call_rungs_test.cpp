// The ladder of paths a call climbs while it fails to connect, and the path memory.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "call_pair.h"
#include "core/shared_preferences.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::connectionOf;
using testing::eventsOf;

TEST(CallRungs, RungTimeoutClimbsToTheTcpRelayAndConnectsThere) {
  CallPair p(true);
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  p.advance(6500);
  EXPECT_TRUE(eventsOf(p.a, "call_path").empty());
  p.advance(1000);
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0].value("from"), "direct");
  EXPECT_EQ(path[0].value("rung"), "tcp");
  EXPECT_EQ(path[0].value("why"), "timeout");
  p.net->setPaths(false, false, true);  // only TURN over TCP carries; the 10 s retry finds it
  p.advance(11000);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_TRUE(connectionOf(p.a).configuration().relayOnly);
  EXPECT_EQ(connectionOf(p.a).selectedPath(), rtc::FakePath::relayTcp);
}

TEST(CallRungs, LastRungRunningOutEndsTheCallWithAVoiceMessage) {
  CallPair p(true);
  p.net->setPaths(false, false, false);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  p.b.controller->accept();
  p.pump();
  p.advance(7000 + 12000 + 200, 100);
  ASSERT_TRUE(p.a.controller->state());
  EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::network);
  EXPECT_TRUE(p.a.controller->state()->offerVoice);
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back().value("why"), "exhausted");
  EXPECT_EQ(p.a.sentOf(CallSignalKind::hangup).at(0).reason, CallHangupReason::network);
}

TEST(CallRungs, AnEarlyFailureRestartsAndALaterOneClimbs) {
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
    EXPECT_EQ(restarts[0].value("why"), climbs ? "path_tcp" : "failed") << waitMs;
  }
}

TEST(CallRungs, RememberedRungStartsTheNextCallThere) {
  QTemporaryDir dir;
  SharedPreferences::resetForTests();
  auto prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  CallPair p(true);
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
  auto* events = &p.a.events;
  parts.connLog = [events](const QString& e, const QVariantMap& f) { events->push_back({e, f}); };
  p.a.controller = std::make_unique<CallController>(parts);
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto start = eventsOf(p.a, "call_start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].value("rung"), "tcp");
  EXPECT_EQ(start[0].value("ladder"), "tcp,direct");
  EXPECT_TRUE(start[0].value("remembered").toBool());
  EXPECT_TRUE(start[0].value("relay").toBool());
  EXPECT_TRUE(connectionOf(p.a).configuration().relayOnly);
  p.b.controller->accept();
  p.pump();
  p.advance(400);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  p.a.controller.reset();
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app::calls
