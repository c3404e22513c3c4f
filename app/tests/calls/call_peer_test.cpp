/*
 * Runs call peers against an in-memory WebRTC platform and checks what they leave on its
 * connections, senders and streams. Work on the fake platform is queued, so a test starts an
 * action, drains the queues and only then looks at the result. The first group covers one peer:
 * opening, a late microphone, encoding limits, closing and ICE candidates. The second covers
 * captures held by several owners, first with hand-driven callbacks and then with two real peers,
 * and ends with the typing of camera errors.
 */
#include <gtest/gtest.h>

#include "calls/call_peer.h"
#include "harness/fake_rtc.h"

namespace orlind::app::calls {
namespace {

using namespace rtc;

// Both platforms sit on one network: `rtc` carries the peer under test, while `other` serves only
// to write offers. `net` has to be declared first, because the platforms are initialised from it.
struct PeerFixture {
  std::shared_ptr<FakeRtcNetwork> net = std::make_shared<FakeRtcNetwork>();
  FakeRtcPlatform rtc{net}, other{net};

  // The factory is called before the server list is complete, and the peer arrives through the
  // callback. That callback writes to a local by reference, so the queues are drained before
  // returning. A failed open gives back a null pointer.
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
    // Work on one platform can queue work on the other, so the loop ends only after a pass in
    // which both report nothing done.
    while (rtc.drain() + other.drain() > 0) {
    }
  }
  // An offer with audio from a connection of the other platform.
  QString remoteOffer() {
    auto c = *other.createPeerConnection({});
    c->addTrack(std::make_shared<FakeTrack>(MediaKind::audio), nullptr);
    QString sdp;
    // The description is filled in only while draining, so reading `sdp` before that would give an
    // empty string.
    c->createOffer({}, [&](RtcResult<QString> r) { sdp = *r; });
    drain();
    return sdp;
  }
};

TEST(CallPeer, ListenOnlyPeerTakesAMicrophoneLaterWithoutRenegotiating) {
  PeerFixture f;
  auto peer = f.make(true);
  ASSERT_TRUE(peer);
  // Opening in listen-only mode must not touch the microphone.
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
  // The audio section already sends and receives although no track is there yet. That is why a
  // track can be added later without a new offer and answer.
  EXPECT_EQ(list[0]->direction(), RtcDirection::sendRecv);
  peer->attachMicrophone([&](bool ok) { attached = ok; });
  f.drain();
  EXPECT_TRUE(attached);
  EXPECT_EQ(f.rtc.microphoneOpens, 1);
  ASSERT_TRUE(list[0]->sender()->track());
  // The late track gets the bitrate limit of 32000 as well, not just the microphone itself.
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
  // Starts as true, so that the false expected below proves the callback ran and reported failure.
  bool attached = true;
  peer->attachMicrophone([&](bool ok) { attached = ok; });
  // Must come before the drain: the open is then still pending when the peer closes.
  peer->close({});  // closes while the microphone opens
  f.drain();
  EXPECT_FALSE(attached);
  // The pending open is not cancelled. It still yields a stream, which nobody will use, so the
  // stream has to be released and its track stopped or the device would stay on.
  ASSERT_EQ(f.rtc.openedStreams.size(), 1u);
  EXPECT_TRUE(f.rtc.openedStreams[0]->released);
  EXPECT_TRUE(static_cast<FakeTrack*>(f.rtc.openedStreams[0]->tracks()[0].get())->stopped);
}

TEST(CallPeer, MicrophoneFailureIsTyped) {
  PeerFixture f;
  // Set before the factory runs, since the peer opens its microphone while it is being made.
  f.rtc.microphoneError = RtcMediaError{RtcMediaError::Kind::denied, QStringLiteral("NotAllowedError")};
  Later<QList<IceServer>> servers;
  std::optional<PeerOpenResult> result;
  webRtcPeerFactory(&f.rtc)(servers, false, [&](PeerOpenResult r) { result = r; });
  servers.complete({});
  f.drain();
  // The outer check says the callback ran, the inner one that it carries an error; only then may
  // error() be read.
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
  // Connected comes twice in this sequence. The encoding is written on the first one only, hence
  // the single parameter write expected below.
  for (auto s : {RtcConnectionState::connecting, RtcConnectionState::connected, RtcConnectionState::disconnected,
                 RtcConnectionState::connected})
    connection.forceState(s);
  f.drain();
  EXPECT_EQ(states, (std::vector<CallPeerState>{CallPeerState::connecting, CallPeerState::connected,
                                                CallPeerState::disconnected, CallPeerState::connected}));
  EXPECT_EQ(sender->parameterWrites, 1);
  bool done = false;
  // A request below 20000 is raised to that floor: 12000 asked for gives 20000, written as both
  // maximum and minimum.
  peer->setMaxBitrate(12000, [&] { done = true; });
  f.drain();
  EXPECT_TRUE(done);
  EXPECT_EQ(sender->parameters().encodings.at(0).maxBitrate, 20000);
  EXPECT_EQ(sender->parameters().encodings.at(0).minBitrate, 20000);

  // Closing ends the state stream without a last event, so a listener has to watch for the end of
  // the stream and not for a closed state.
  peer->close({});
  f.drain();
  EXPECT_EQ(states.back(), CallPeerState::connected) << "no closed state after close";
  EXPECT_TRUE(peer->states().closed());
  EXPECT_TRUE(connection.disposed);
  // The count stays at 2: one write from the first connect and one from the 12000 request.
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
  // The first offer gave the media id "0". This one names none, and candidates still need an id,
  // so the remembered one has to survive.
  peer->setRemote("offer", "v=0\r\nm=audio 9 X 0\r\n", [](PeerStatus) {});  // no a=mid: keeps the old one
  f.drain();
  EXPECT_EQ(static_cast<WebRtcPeer*>(peer.get())->mediaId(), QStringLiteral("0"));
  peer->addCandidate("candidate:1 1 udp 1 10.0.0.9 5 typ host ufrag x", [&](PeerStatus s) {
    if (!s) errors << s.error();
  });
  f.drain();
  // Only the second candidate got through to the connection; the refused one was not kept and
  // added later.
  EXPECT_EQ(connection.candidatesAdded, 1);
}

}  // namespace
}  // namespace orlind::app::calls

namespace orlind::app::calls {
namespace {

// The counting of a shared capture: holders that come while it opens share the open, the
// last release closes, a failed open is forgotten so that the next acquire opens again.
TEST(SharedCapture, OpensOnceForItsHoldersAndClosesWithTheLast) {
  using Shared = SharedMicrophone<int, QString>;
  // Open requests are stored here instead of answered, so the test decides when a capture opens
  // and with what result.
  std::vector<std::function<void(Shared::Result)>> opens;
  std::vector<int> closed;
  Shared shared([&](auto done) { opens.push_back(done); }, [&](int v, auto done) {
    closed.push_back(v);
    done();
  });
  std::vector<Shared::Result> got;
  auto take = [&](Shared::Result r) { got.push_back(r); };
  shared.acquire(take);
  shared.acquire(take);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_TRUE(got.empty()) << "nobody has it before it opened";
  // One answer serves both waiting holders.
  opens[0](7);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], 7);
  shared.acquire(take);  // a third holder of the open capture
  EXPECT_EQ(opens.size(), 1u);
  // Three holders are counted by now, so two releases leave one and the capture stays open.
  shared.release();
  shared.release();
  EXPECT_TRUE(closed.empty());
  shared.release();
  EXPECT_EQ(closed, std::vector<int>{7});
  shared.release();  // one too many changes nothing
  EXPECT_EQ(closed.size(), 1u);

  // A failed open reaches every waiter; the next acquire opens anew.
  got.clear();
  shared.acquire(take);
  shared.acquire(take);
  ASSERT_EQ(opens.size(), 2u);
  // Index 1 is the second open, the one both new holders wait for. Its failure also drops their
  // count to zero, so they owe no release.
  opens[1](std::unexpected(QStringLiteral("busy")));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0] || got[1]);
  EXPECT_EQ(shared.holders(), 0);
  shared.acquire(take);
  EXPECT_EQ(opens.size(), 3u);
}

// Peers of a group call send one microphone and show one camera; closing a peer gives its
// references back, and the devices close with the last one.
TEST(SharedCapture, GroupCallPeersShareTheMicrophoneAndTheCamera) {
  PeerFixture f;
  auto mic = sharedWebRtcMicrophone(&f.rtc);
  auto cam = sharedWebRtcCamera(&f.rtc);
  // Peers made here get the same `mic` and `cam`, which is what lets them share the devices.
  auto make = [&] {
    Later<QList<IceServer>> servers;
    std::shared_ptr<CallPeer> peer;
    webRtcPeerOnSharedMicFactory(&f.rtc, cam, mic)(servers, false, [&](PeerOpenResult r) {
      if (r) peer = *r;
    });
    servers.complete({});
    f.drain();
    return peer;
  };
  auto one = make(), two = make();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(f.rtc.microphoneOpens, 1);
  EXPECT_EQ(mic->holders(), 2);
  // The camera is switched on per peer, yet the second peer only adds a holder to the stream the
  // first one opened.
  for (auto& p : {one, two}) {
    bool offered = false;
    p->offerVideo([&] { offered = true; });
    std::optional<std::expected<void, CallCameraError>> on;
    p->setCamera(true, CallVideoProfile{}, [&](auto r) { on = r; });
    f.drain();
    ASSERT_TRUE(offered && on && *on);
  }
  EXPECT_EQ(cam->holders(), 2);
  ASSERT_EQ(f.rtc.openedStreams.size(), 2u) << "one microphone, one camera";
  // Streams are listed in the order they were opened: the microphone while the peers were made,
  // the camera afterwards.
  auto micStream = f.rtc.openedStreams[0], camStream = f.rtc.openedStreams[1];

  one->close({});
  f.drain();
  EXPECT_EQ(mic->holders(), 1);
  EXPECT_EQ(cam->holders(), 1);
  EXPECT_FALSE(micStream->released || camStream->released) << "the other peer still sends them";
  two->close({});
  f.drain();
  EXPECT_EQ(mic->holders(), 0);
  EXPECT_EQ(cam->holders(), 0);
  EXPECT_TRUE(micStream->released && camStream->released);
}

// A camera refused for want of permission reads as denied, any other failure as unavailable.
TEST(SharedCapture, CameraFailuresAreTypedByWhatTheyTell) {
  PeerFixture f;
  struct Case {
    RtcMediaError error;
    CallCameraErrorKind kind;
  };
  // The kind alone settles the first and last case. With kind `other` the message decides: both
  // "NotAllowedError: by the user" and "Permission dismissed" count as denied.
  const std::vector<Case> cases{
      {{RtcMediaError::Kind::denied, "no"}, CallCameraErrorKind::denied},
      {{RtcMediaError::Kind::other, "NotAllowedError: by the user"}, CallCameraErrorKind::denied},
      {{RtcMediaError::Kind::other, "Permission dismissed"}, CallCameraErrorKind::denied},
      {{RtcMediaError::Kind::unavailable, "no such device"}, CallCameraErrorKind::unavailable},
  };
  for (const auto& c : cases) {
    f.rtc.cameraError = c.error;
    std::optional<std::expected<std::shared_ptr<RtcStream>, CallCameraError>> got;
    openCallCamera(&f.rtc, CallVideoProfile{}, [&](auto r) { got = r; });
    f.drain();
    ASSERT_TRUE(got && !*got) << c.error.message.toStdString();
    EXPECT_EQ(got->error().kind, c.kind) << c.error.message.toStdString();
    // The platform's message is passed on unchanged, whatever kind was chosen.
    EXPECT_EQ(got->error().message, c.error.message);
  }
}

}  // namespace
}  // namespace orlind::app::calls
