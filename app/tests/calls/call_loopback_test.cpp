/*
 * Runs the WebRTC loopback check over a fake network and a clock moved by hand, for relays over
 * UDP and over TCP. The servers are first narrowed to the relays that fit the transport; with none
 * left the run reports at once. Otherwise it reports after its listening time, or after its
 * connecting time if no path formed. Nothing that waits on time happens until a test calls pass().
 */
#include <gtest/gtest.h>

#include "calls/ui/call_loopback.h"
#include "shell/simulation_clock.h"
#include "harness/fake_rtc.h"

namespace orlind::app::calls {
namespace {

IceServer server(QStringList urls) { return IceServer{std::move(urls), QStringLiteral("u"), QStringLiteral("p")}; }

// A plain turn: address serves both transports: unchanged for UDP, with ?transport=tcp added for
// TCP. stun: and turns: addresses are dropped for either, so such a list comes back empty.
TEST(CallLoopbackServers, KeepOnlyTheRelaysOfTheTransport) {
  const QList<IceServer> one{server({"turn:relay.example:3478"})};
  ASSERT_EQ(callLoopbackServers(one, false).size(), 1);
  EXPECT_EQ(callLoopbackServers(one, false)[0].urls, QStringList{"turn:relay.example:3478"});
  ASSERT_EQ(callLoopbackServers(one, true).size(), 1);
  EXPECT_EQ(callLoopbackServers(one, true)[0].urls, QStringList{"turn:relay.example:3478?transport=tcp"});
  const QList<IceServer> none{server({"stun:relay.example:3478"}), server({"turns:relay.example:5349"})};
  EXPECT_TRUE(callLoopbackServers(none, false).isEmpty());
  EXPECT_TRUE(callLoopbackServers(none, true).isEmpty());
}

class CallLoopback : public ::testing::Test {
 protected:
  // Suits a run that ends without the clock moving: the callback writes to a local of this
  // function, so it must have fired by the time this returns. An empty result means nothing was
  // reported.
  std::optional<CallLoopbackResult> run(const QList<IceServer>& servers, bool tcp) {
    std::optional<CallLoopbackResult> got;
    runWebRtcLoopback(rtc, clock, servers, tcp, [&](CallLoopbackResult r) { got = r; });
    rtc.drain();
    return got;
  }
  // Moves the clock on by `ms` and runs what became due.
  void pass(int ms) {
    clock->advance(ms);
    rtc.drain();
  }
  // Shared with the platform below, so setPaths() on it changes what the next run can connect
  // through. It must be declared before rtc, which is built from it.
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  rtc::FakeRtcPlatform rtc{net};
  std::shared_ptr<ManualSimulationClock> clock =
      std::make_shared<ManualSimulationClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  const QList<IceServer> turn{server({"turn:relay.example:3478"})};
};

// The stun server is filtered out, which leaves no server to try. The result still says which
// transport was asked for.
TEST_F(CallLoopback, WithoutARelayForTheTransportEndsAtOnce) {
  auto r = run({server({"stun:relay.example:3478"})}, true);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->tcp);
  EXPECT_FALSE(r->server);
  EXPECT_FALSE(r->relay);
  EXPECT_FALSE(r->connected);
}

TEST_F(CallLoopback, ConnectsThroughTheRelayOfItsTransportAndMeasuresAfterListening) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp);
    // Only the relay of this run's transport carries traffic; no direct path either.
    net->setPaths(false, !tcp, tcp);
    std::optional<CallLoopbackResult> got;
    runWebRtcLoopback(rtc, clock, turn, tcp, [&](CallLoopbackResult r) { got = r; });
    rtc.drain();
    EXPECT_FALSE(got) << "the run listens before it reports";
    // The listening time alone is enough here, because connecting over the fake network takes no
    // clock time.
    pass(kLoopbackListenMs);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->tcp, tcp);
    EXPECT_TRUE(got->server);
    EXPECT_TRUE(got->relay);
    EXPECT_TRUE(got->connected);
    EXPECT_TRUE(got->quality.has_value());
    EXPECT_FALSE(got->detail.has_value());
  }
}

TEST_F(CallLoopback, ReportsWhyNoPathFormed) {
  struct Case {
    bool relayUp;
    const char* detail;
  } cases[] = {{false, "no audio path through the relay"}};
  for (const auto& c : cases) {
    // The direct path is open while both relays are down. The run must still fail, which shows
    // that it does not settle for a direct connection.
    net->setPaths(true, c.relayUp, c.relayUp);
    std::optional<CallLoopbackResult> got;
    runWebRtcLoopback(rtc, clock, turn, false, [&](CallLoopbackResult r) { got = r; });
    rtc.drain();
    EXPECT_FALSE(got);
    pass(kLoopbackConnectMs);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->server);
    // Server and relay being true while connected is false sets a relay that was found but carries
    // nothing apart from having no relay at all.
    EXPECT_TRUE(got->relay) << "the relay candidate was gathered";
    EXPECT_FALSE(got->connected);
    EXPECT_EQ(got->detail, QString::fromLatin1(c.detail));
  }
}

}  // namespace
}  // namespace orlind::app::calls
