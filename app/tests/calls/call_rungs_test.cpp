// The ladder of paths a call climbs while it fails to connect, and the path memory.

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "call_pair.h"
#include "harness/demo_scope.h"
#include "calls/call_services.h"
#include "shell/shared_preferences.h"
#include "data/media/media_settings.h"
#include "data/messaging/messaging_providers.h"
#include "net_probe/net_prober.h"
#include "data/probe_rules.h"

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

// The caller as the app builds it: the path memory and the network checks' verdicts in the
// preferences, the network's key from the app's network notifier (the platform says Wi-Fi
// when the test lets it answer).
class NetworkedCaller {
 public:
  NetworkedCaller() {
    scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
    network = std::make_unique<NetworkTypeNotifier>(monitor, scope.read(messagingSessionProvider),
                                                    scope.read(serviceLinkPortProvider), [] { return false; });
  }
  ~NetworkedCaller() { SharedPreferences::resetForTests(); }
  void build(CallPair& p) {
    CallControllerParts parts;
    parts.transport = &p.a.transport;
    parts.clock = p.clock;
    parts.peerFactory = webRtcPeerFactory(&p.a.rtc);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(&p.a.rtc);
    parts.pathMemory = std::make_shared<CallPathMemory>(prefs);
    parts.networkKey = callNetworkKeyOf(*network);
    parts.verdictClasses = callVerdictClassesOf(verdicts);
    auto* events = &p.a.events;
    parts.connLog = [events](const QString& e, const QVariantMap& f) { events->push_back({e, f}); };
    p.a.controller = std::make_unique<CallController>(parts);
  }
  void answerWifi() {
    for (auto& done : std::exchange(monitor.pending, {})) done(NetworkType::Wifi, {});
  }

  struct AnswersLater : NetworkMonitor {
    void current(std::function<void(std::optional<NetworkType>, QString)> done) override {
      pending.push_back(std::move(done));
    }
    std::vector<std::function<void(std::optional<NetworkType>, QString)>> pending;
  };
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = [this] {
    SharedPreferences::resetForTests();
    return SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  }();
  orlind::testing::DemoScope scope;
  AnswersLater monitor;
  std::unique_ptr<NetworkTypeNotifier> network;
  NetVerdicts verdicts{prefs};
};

TEST(CallRungs, RememberedRungStartsTheNextCallThere) {
  NetworkedCaller caller;
  CallPair p(true);
  caller.answerWifi();
  caller.prefs->setString("call_path:wifi", QStringLiteral("tcp|%1|2").arg(p.clock->now().toMSecsSinceEpoch() - 60000));
  caller.build(p);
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
}

// The network checks found UDP blocked on this network (the detection's answer as the probe
// hands it over): the call starts on the relay over TCP without climbing, and a start that
// worked writes no memory. Before the platform names the network nothing is known of it.
TEST(CallRungs, AUdpBlockedNetworkStartsOnTheTcpRelay) {
  NetworkedCaller caller;
  CallPair p(true);
  p.net->setPaths(false, false, true);
  DetectHandover h;
  h.verdicts = &caller.verdicts;
  h.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  h.connLog = [](const QString&, const QVariantMap&) {};
  applyDetect(h, NetworkType::Wifi, "https://probe.test", R"({"blocks":["udp_blocked"]})");
  caller.build(p);
  std::optional<QString> unnamed;
  callNetworkKeyOf(*caller.network)([&](QString key) { unnamed = key; });
  EXPECT_EQ(unnamed, "");
  caller.answerWifi();
  p.a.controller->startCall(p.b.user, false);
  p.pump();
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0].value("rung"), "tcp");
  EXPECT_EQ(path[0].value("why"), "detected");
  auto start = eventsOf(p.a, "call_start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].value("rung"), "tcp");
  EXPECT_TRUE(connectionOf(p.a).configuration().relayOnly);
  p.b.controller->accept();
  p.pump();
  p.advance(1000);
  EXPECT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_EQ(connectionOf(p.a).selectedPath(), rtc::FakePath::relayTcp);
  for (const auto& e : eventsOf(p.a, "call_path")) EXPECT_NE(e.value("why"), "timeout");
  EXPECT_FALSE(caller.prefs->contains("call_path:wifi"));
  p.a.controller.reset();
}

// A network is named only by its type here, so a verdict on "wifi" may be another Wi-Fi's
// (the office's that blocks UDP, seen this morning): a call starts by it only while it is a few
// minutes old. An older one stays for the probe, which keeps it a day.
TEST(CallRungs, OnlyAFreshVerdictStartsTheCallOnTheTcpRelay) {
  struct Case {
    qint64 ageMs;
    const char* rung;
  };
  for (const Case c : {Case{kCallVerdictMs - 60'000, "tcp"},
                       Case{kCallVerdictMs + 60'000, "direct"}, Case{6 * 3'600'000LL, "direct"}}) {
    SCOPED_TRACE(c.ageMs);
    NetworkedCaller caller;
    CallPair p(true);
    const qint64 at = QDateTime::currentMSecsSinceEpoch() - c.ageMs;
    caller.prefs->setString("net_verdict:wifi",
                            QStringLiteral(R"({"c":["udp_blocked"],"at":%1})").arg(at));
    caller.build(p);
    caller.answerWifi();
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    auto start = eventsOf(p.a, "call_start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].value("rung"), c.rung);
    EXPECT_EQ(caller.verdicts.classes("wifi", QDateTime::currentMSecsSinceEpoch()),
              QStringList{"udp_blocked"})
        << "the probe's day-long verdict is kept";
    p.a.controller.reset();
  }
}

}  // namespace
}  // namespace orlind::app::calls
