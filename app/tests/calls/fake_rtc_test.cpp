#include <gtest/gtest.h>

#include "harness/fake_rtc.h"

namespace orlind::app::calls::rtc {
namespace {

RtcConfiguration turnConfig(bool relayOnly) {
  RtcConfiguration c;
  c.iceServers.push_back({{QStringLiteral("turn:turn.test:3478?transport=udp"),
                           QStringLiteral("turn:turn.test:3478?transport=tcp")},
                          QStringLiteral("u"), QStringLiteral("p")});
  c.relayOnly = relayOnly;
  return c;
}

// Two fakes, each with its own platform, negotiated by hand the way a call's owner does.
struct Pair {
  std::shared_ptr<FakeRtcNetwork> net = std::make_shared<FakeRtcNetwork>();
  FakeRtcPlatform pa{net}, pb{net};
  std::shared_ptr<RtcPeerConnection> a, b;
  std::vector<RtcConnectionState> statesA, statesB;
  QStringList candA, candB;

  Pair(bool relayOnlyA, bool relayOnlyB) {
    a = *pa.createPeerConnection(turnConfig(relayOnlyA));
    b = *pb.createPeerConnection(turnConfig(relayOnlyB));
    a->setOnConnectionState([this](RtcConnectionState s) { statesA.push_back(s); });
    b->setOnConnectionState([this](RtcConnectionState s) { statesB.push_back(s); });
    a->setOnIceCandidate([this](QString c) { candA << c; });
    b->setOnIceCandidate([this](QString c) { candB << c; });
  }
  void drain() {
    while (pa.drain() + pb.drain() > 0) {
    }
  }
  void negotiate(bool restart = false) {
    QString offer, answer;
    a->createOffer({true, restart}, [&](RtcResult<QString> r) { offer = *r; });
    drain();
    a->setLocalDescription("offer", offer, [](RtcStatus) {});
    b->setRemoteDescription("offer", offer, [](RtcStatus) {});
    drain();
    b->createAnswer([&](RtcResult<QString> r) { answer = *r; });
    drain();
    b->setLocalDescription("answer", answer, [](RtcStatus) {});
    a->setRemoteDescription("answer", answer, [](RtcStatus) {});
    drain();
  }
  void trade() {
    for (auto& c : candA) b->addIceCandidate({c, "0", 0}, [](RtcStatus) {});
    for (auto& c : candB) a->addIceCandidate({c, "0", 0}, [](RtcStatus) {});
    candA.clear();
    candB.clear();
    drain();
  }
};

TEST(FakeRtc, BackToBackConnectsOnlyOverAPathTheNetworkCarries) {
  struct Case {
    bool direct, udp, tcp, relayOnly;
    bool connects;
  } cases[] = {
      {true, true, true, false, true},     // any path
      {false, true, true, false, true},    // direct blocked, relay carries
      {false, false, true, true, true},    // only TURN over TCP
      {false, false, false, false, false}, // nothing carries
      {true, false, false, true, false},   // relay-only but relays blocked
  };
  for (const auto& c : cases) {
    Pair p(c.relayOnly, c.relayOnly);
    p.net->setPaths(c.direct, c.udp, c.tcp);
    p.negotiate();
    p.trade();
    auto* fa = static_cast<FakePeerConnection*>(p.a.get());
    EXPECT_EQ(fa->state() == RtcConnectionState::connected, c.connects)
        << c.direct << c.udp << c.tcp << c.relayOnly;
  }
}

TEST(FakeRtc, CutPathDisconnectsAndARestartRecoversOverAnother) {
  Pair p(false, false);
  p.negotiate();
  p.trade();
  ASSERT_EQ(p.statesA.back(), RtcConnectionState::connected);
  ASSERT_EQ(p.statesB.back(), RtcConnectionState::connected);
  auto* fa = static_cast<FakePeerConnection*>(p.a.get());
  ASSERT_EQ(fa->selectedPath(), FakePath::host);

  p.net->setPaths(false, true, true);
  p.drain();
  EXPECT_EQ(p.statesA.back(), RtcConnectionState::disconnected);

  p.negotiate(true);  // new credentials: a fresh generation of candidates
  EXPECT_FALSE(p.candA.isEmpty());
  p.trade();
  EXPECT_EQ(p.statesA.back(), RtcConnectionState::connected);
  EXPECT_EQ(fa->selectedPath(), FakePath::relayUdp);
}

TEST(FakeRtc, RejectsMalformedInputWithAnError) {
  Pair p(false, false);
  QStringList errors;
  auto record = [&](RtcStatus s) {
    if (!s) errors << s.error();
  };
  p.a->addIceCandidate({"candidate:1 1 udp 1 10.0.0.1 1 typ host", "0", 0}, record);  // before any description
  p.a->setRemoteDescription("offer", "garbage", record);
  p.a->setRemoteDescription("pranswer", "v=0\r\n", record);
  p.b->createAnswer([&](RtcResult<QString> r) {
    if (!r) errors << r.error();
  });
  p.drain();
  EXPECT_EQ(errors.size(), 4);
}

}  // namespace
}  // namespace orlind::app::calls::rtc
