#include <gtest/gtest.h>

#include "calls/call_peer.h"
#include "calls/rtc/fake_rtc.h"

namespace orlind::app::calls {
namespace {

using namespace rtc;

struct PeerFixture {
  std::shared_ptr<FakeRtcNetwork> net = std::make_shared<FakeRtcNetwork>();
  FakeRtcPlatform rtc{net}, other{net};

  std::shared_ptr<CallPeer> make(bool listenOnly) {
    Later<QList<IceServer>> servers;
    std::shared_ptr<CallPeer> peer;
    auto factory = listenOnly ? webRtcListenOnlyPeerFactory(&rtc) : webRtcPeerFactory(&rtc);
    factory(servers, false, [&](PeerOpenResult r) {
      if (r) peer = *r;
    });
    servers.complete({});
    drain();
    return peer;
  }
  void drain() {
    while (rtc.drain() + other.drain() > 0) {
    }
  }
  // An offer with audio from a connection of the other platform.
  QString remoteOffer() {
    auto c = *other.createPeerConnection({});
    c->addTrack(std::make_shared<FakeTrack>(MediaKind::audio), nullptr);
    QString sdp;
    c->createOffer({}, [&](RtcResult<QString> r) { sdp = *r; });
    drain();
    return sdp;
  }
};

TEST(CallPeer, ListenOnlyPeerTakesAMicrophoneLaterWithoutRenegotiating) {
  PeerFixture f;
  auto peer = f.make(true);
  ASSERT_TRUE(peer);
  EXPECT_EQ(f.rtc.microphoneOpens, 0);
  bool attached = false;
  peer->attachMicrophone([&](bool ok) { attached = ok; });
  f.drain();
  EXPECT_FALSE(attached) << "no audio section before an offer";

  peer->setRemote("offer", f.remoteOffer(), [](PeerStatus) {});
  f.drain();
  auto& connection = *f.rtc.connections.back();
  auto list = *connection.transceivers();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]->direction(), RtcDirection::sendRecv);
  peer->attachMicrophone([&](bool ok) { attached = ok; });
  f.drain();
  EXPECT_TRUE(attached);
  EXPECT_EQ(f.rtc.microphoneOpens, 1);
  ASSERT_TRUE(list[0]->sender()->track());
  EXPECT_EQ(static_cast<FakeSender*>(list[0]->sender().get())->parameters().encodings.at(0).maxBitrate, 32000);
  peer->attachMicrophone([&](bool ok) { attached = ok; });
  f.drain();
  EXPECT_TRUE(attached);
  EXPECT_EQ(f.rtc.microphoneOpens, 1) << "the second call opens nothing";
}

TEST(CallPeer, MicrophoneOpenedAfterCloseIsReleased) {
  PeerFixture f;
  auto peer = f.make(true);
  peer->setRemote("offer", f.remoteOffer(), [](PeerStatus) {});
  f.drain();
  bool attached = true;
  peer->attachMicrophone([&](bool ok) { attached = ok; });
  peer->close({});  // closes while the microphone opens
  f.drain();
  EXPECT_FALSE(attached);
  ASSERT_EQ(f.rtc.openedStreams.size(), 1u);
  EXPECT_TRUE(f.rtc.openedStreams[0]->released);
  EXPECT_TRUE(static_cast<FakeTrack*>(f.rtc.openedStreams[0]->tracks()[0].get())->stopped);
}

TEST(CallPeer, MicrophoneFailureIsTyped) {
  PeerFixture f;
  f.rtc.microphoneError = RtcMediaError{RtcMediaError::Kind::denied, QStringLiteral("NotAllowedError")};
  Later<QList<IceServer>> servers;
  std::optional<PeerOpenResult> result;
  webRtcPeerFactory(&f.rtc)(servers, false, [&](PeerOpenResult r) { result = r; });
  servers.complete({});
  f.drain();
  ASSERT_TRUE(result && !*result);
  ASSERT_TRUE(std::holds_alternative<CallMicrophoneError>(result->error()));
  EXPECT_EQ(std::get<CallMicrophoneError>(result->error()).cause, QStringLiteral("NotAllowedError"));
  EXPECT_TRUE(f.rtc.connections.empty()) << "no connection without a microphone";
}

TEST(CallPeer, EncodingIsAppliedOnceAndClosingEndsTheStreams) {
  PeerFixture f;
  auto peer = f.make(false);
  ASSERT_TRUE(peer);
  std::vector<CallPeerState> states;
  peer->states().listen([&](const CallPeerState& s) { states.push_back(s); });
  auto& connection = *f.rtc.connections.back();
  auto sender = std::static_pointer_cast<FakeSender>((*connection.senders())[0]);
  for (auto s : {RtcConnectionState::connecting, RtcConnectionState::connected, RtcConnectionState::disconnected,
                 RtcConnectionState::connected})
    connection.forceState(s);
  f.drain();
  EXPECT_EQ(states, (std::vector<CallPeerState>{CallPeerState::connecting, CallPeerState::connected,
                                                CallPeerState::disconnected, CallPeerState::connected}));
  EXPECT_EQ(sender->parameterWrites, 1);
  bool done = false;
  peer->setMaxBitrate(12000, [&] { done = true; });
  f.drain();
  EXPECT_TRUE(done);
  EXPECT_EQ(sender->parameters().encodings.at(0).maxBitrate, 20000);
  EXPECT_EQ(sender->parameters().encodings.at(0).minBitrate, 20000);

  peer->close({});
  f.drain();
  EXPECT_EQ(states.back(), CallPeerState::connected) << "no closed state after close";
  EXPECT_TRUE(peer->states().closed());
  EXPECT_TRUE(connection.disposed);
  peer->setMaxBitrate(24000, {});
  f.drain();
  EXPECT_EQ(sender->parameterWrites, 2) << "a closed peer writes nothing";
}

TEST(CallPeer, CandidatesUseTheRememberedMediaId) {
  PeerFixture f;
  auto peer = f.make(false);
  auto& connection = *f.rtc.connections.back();
  QStringList errors;
  peer->addCandidate("candidate:1 1 udp 1 10.0.0.9 5 typ host", [&](PeerStatus s) {
    if (!s) errors << s.error();
  });
  f.drain();
  EXPECT_EQ(errors.size(), 1) << "refused before a remote description, and said so";
  peer->setRemote("offer", f.remoteOffer(), [](PeerStatus) {});
  peer->setRemote("offer", "v=0\r\nm=audio 9 X 0\r\n", [](PeerStatus) {});  // no a=mid: keeps the old one
  f.drain();
  EXPECT_EQ(static_cast<WebRtcPeer*>(peer.get())->mediaId(), QStringLiteral("0"));
  peer->addCandidate("candidate:1 1 udp 1 10.0.0.9 5 typ host ufrag x", [&](PeerStatus s) {
    if (!s) errors << s.error();
  });
  f.drain();
  EXPECT_EQ(connection.candidatesAdded, 1);
}

}  // namespace
}  // namespace orlind::app::calls
