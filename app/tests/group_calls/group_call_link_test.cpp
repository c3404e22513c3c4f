#include <gtest/gtest.h>

#include <cmath>

#include "calls/ui/group_call_controller_view.h"
#include "group_calls/fake_mesh.h"

namespace orlind::app::calls::testing {
namespace {

// A connection's statistics on a direct link with the given round trip (in seconds): its
// incoming audio, and what else the test adds.
std::vector<rtc::RtcStatsReport> linkStats(QVariantMap audioIn, double rtt = 0.05,
                                           qint64 responses = 1,
                                           std::vector<rtc::RtcStatsReport> more = {}) {
  audioIn.insert("kind", "audio");
  std::vector<rtc::RtcStatsReport> r{{"T", "transport", {{"selectedCandidatePairId", "P"}}},
                                     {"P",
                                      "candidate-pair",
                                      {{"currentRoundTripTime", rtt},
                                       {"responsesReceived", responses},
                                       {"localCandidateId", "L"}}},
                                     {"L", "local-candidate", {{"candidateType", "host"}}},
                                     {"I", "inbound-rtp", audioIn}};
  r.insert(r.end(), more.begin(), more.end());
  return r;
}

TEST(GroupCallQuality, AFourthParticipantTakesEveryPairDownToSd) {
  FakeMesh three({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  three.callAll();
  ASSERT_TRUE(three.fullMesh());
  EXPECT_EQ(three[0].controller->videoStep(three[1].who), GroupVideoStep::hd);
  FakeMesh four({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}});
  four.callAll();
  ASSERT_TRUE(four.fullMesh());
  for (auto& m : four.members)
    for (auto& o : four.members)
      if (o != m) {
        EXPECT_EQ(m->controller->videoStep(o->who), GroupVideoStep::sd)
            << m->who.id().toStdString();
      }
}

TEST(GroupCallQuality, DireLossStopsTheOutgoingVideoOfThatPairOnly) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll(true);
  ASSERT_TRUE(mesh.fullMesh());
  ASSERT_TRUE(mesh[0].controller->cameraOn());
  qint64 lost = 0, received = 0;
  mesh.connectionOf(0, 1)->statsSource = [&] {
    lost += 40, received += 60;
    return linkStats({{"packetsReceived", received}, {"packetsLost", lost}}, 0.05, 1,
                     {{"R",
                       "remote-inbound-rtp",
                       {{"kind", "audio"}, {"packetsLost", lost}, {"fractionLost", 0.4}}}});
  };
  mesh.advance(8'000);
  EXPECT_EQ(mesh[0].controller->videoStep(mesh[1].who), GroupVideoStep::still);
  EXPECT_NE(mesh[0].controller->videoStep(mesh[2].who), GroupVideoStep::still);
}

// The audio ceiling the connection's audio senders were given; none before the first.
std::optional<int> audioCeiling(rtc::FakePeerConnection& c) {
  std::optional<int> ceiling;
  if (auto senders = c.senders())
    for (auto& s : *senders)
      if (auto t = s->track(); t && t->kind() == rtc::MediaKind::audio)
        for (const auto& e : s->parameters().encodings) ceiling = e.maxBitrate;
  return ceiling;
}

TEST(GroupCallQuality, AWeakLinkStepsItsAudioDownShowsAsWeakAndRecovers) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}});
  mesh.callAll(true);
  ASSERT_TRUE(mesh.fullMesh());
  auto& ann = *mesh[0].controller;
  GroupCallControllerView view(&ann, GroupCallViewSources{});
  auto tileOf = [&](const GroupCallParticipant& p) {
    for (const auto& t : view.snapshot().tiles)
      if (t.id == p.id()) return t;
    ADD_FAILURE() << "no tile of " << p.id().toStdString();
    return MeetingTile{};
  };
  // Ann's link to Bob loses 8 % of its packets: bad, though not severe.
  qint64 lost = 0, received = 0;
  int lossPerHundred = 8;
  rtc::FakePeerConnection* toBob = mesh.connectionOf(0, 1);
  ASSERT_NE(toBob, nullptr);
  toBob->statsSource = [&] {
    lost += lossPerHundred, received += 100 - lossPerHundred;
    return linkStats({{"packetsReceived", received}, {"packetsLost", lost}});
  };
  // Two bad samples in a row take the audio one step down; at 22 000 bit/s the link counts
  // as weak, and at the worst step its outgoing video stops.
  for (int step = 1; step <= 4; ++step) {
    for (int tick = 0; tick < 10 && ann.audioStep(mesh[1].who) < step; ++tick) mesh.advance(2'000);
    ASSERT_EQ(ann.audioStep(mesh[1].who), step);
    EXPECT_EQ(audioCeiling(*toBob), kCallBitrateSteps[step]) << step;
    EXPECT_EQ(tileOf(mesh[1].who).weak, step >= 3) << step;
    EXPECT_EQ(ann.videoStep(mesh[1].who) == GroupVideoStep::still, step == 4) << step;
  }
  EXPECT_EQ(ann.audioStep(mesh[2].who), 0) << "only the lossy link steps down";
  EXPECT_FALSE(tileOf(mesh[2].who).weak);

  // The link heals: the audio climbs back a step per four good samples, the tile is no
  // longer weak and the video goes out again.
  lossPerHundred = 0;
  mesh.advance(60'000);
  EXPECT_EQ(ann.audioStep(mesh[1].who), 0);
  EXPECT_EQ(audioCeiling(*toBob), kCallBitrateSteps[0]);
  EXPECT_FALSE(tileOf(mesh[1].who).weak);
  EXPECT_NE(ann.videoStep(mesh[1].who), GroupVideoStep::still);
}

// The first readings of a link that has only begun to carry audio cover a few packets, where
// one lost reads as a quarter: they move no step and mark nobody weak.
TEST(GroupCallQuality, AFewPacketsLostAsTheAudioStartsMarkNoLinkWeak) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}});
  mesh.callAll(true);
  ASSERT_TRUE(mesh.fullMesh());
  auto& ann = *mesh[0].controller;
  GroupCallControllerView view(&ann, GroupCallViewSources{});
  // The packets counted by the time of a reading: for its first 6 s the audio trickles in at
  // two a second with one of every five lost, then it flows clean at fifty a second.
  const QDateTime start = mesh.clock->now();
  rtc::FakePeerConnection* toBob = mesh.connectionOf(0, 1);
  ASSERT_NE(toBob, nullptr);
  toBob->statsSource = [&] {
    const qint64 ms = start.msecsTo(mesh.clock->now());
    const qint64 received = ms < 6'000 ? ms * 2 / 1'000 : 12 + (ms - 6'000) * 50 / 1'000;
    const qint64 lost = std::min<qint64>(ms / 2'000, 3);
    return linkStats({{"packetsReceived", received}, {"packetsLost", lost}});
  };
  for (int second = 2; second <= 14; second += 2) {
    mesh.advance(2'000);
    EXPECT_EQ(ann.audioStep(mesh[1].who), 0) << second << " s";
    for (const auto& t : view.snapshot().tiles) EXPECT_FALSE(t.weak) << second << " s";
  }
}

// The audio packets of a far end as a connection's statistics count them: `perBurst` packets
// of 20 ms of audio each arrive together every `everyMs`, and the jitter is the receiver's
// running estimate over their arrival (RFC 3550), unless the link's own is given.
struct Arrivals {
  QDateTime start;
  int everyMs = 20, perBurst = 1;
  std::optional<double> linkJitter;
  qint64 count = 0, responses = 0;
  double jitter = 0, lastArrival = 0;
  std::vector<rtc::RtcStatsReport> at(const QDateTime& now) {
    const qint64 ms = start.msecsTo(now);
    while ((count / perBurst + 1) * everyMs <= ms) {
      const double arrival = double((count / perBurst + 1) * everyMs) / 1000;
      if (count > 0) jitter += (std::abs(arrival - lastArrival - 0.02) - jitter) / 16;
      lastArrival = arrival;
      ++count;
    }
    return linkStats(
        {{"packetsReceived", count}, {"packetsLost", 0}, {"jitter", linkJitter.value_or(jitter)}},
        0.001, ++responses);
  }
};

// Members whose sound server gives the microphone's audio ten packets at a time every five
// seconds: on an otherwise perfect link their packets arrive with a jitter of a fifth of a
// second and more. That is how they send, not how the link carries, and marks no link weak,
// neither in the call of three nor after a fourth joins it; a link whose packets flow steadily
// but jitter that much still steps down and shows as weak.
TEST(GroupCallQuality, AFarEndSendingInBurstsMarksNoLinkWeakBeforeOrAfterAJoin) {
  FakeMesh mesh({{"ann", 1}, {"bob", 1}, {"cat", 1}, {"dan", 1}});
  auto& ann = *mesh[0].controller;
  ann.start(mesh.chat, "n", false);
  mesh.pump();
  mesh[3].controller->decline();
  for (size_t i : {1u, 2u}) mesh[i].controller->join(false);
  mesh.advance(1'000);
  GroupCallControllerView view(&ann, GroupCallViewSources{});
  auto feed = [&](size_t to, Arrivals arrivals) {
    rtc::FakePeerConnection* c = mesh.connectionOf(0, to);
    ASSERT_NE(c, nullptr) << to;
    arrivals.start = mesh.clock->now();
    c->statsSource = [&mesh, a = std::make_shared<Arrivals>(arrivals)] {
      return a->at(mesh.clock->now());
    };
  };
  Arrivals bursts;
  bursts.everyMs = 5'000;
  bursts.perBurst = 10;
  Arrivals jittery;
  jittery.linkJitter = 0.2;
  feed(1, bursts);
  feed(2, jittery);
  auto weak = [&](size_t who) {
    for (const auto& t : view.snapshot().tiles)
      if (t.id == mesh[who].who.id()) return t.weak;
    ADD_FAILURE() << "no tile of " << who;
    return false;
  };
  auto expectTiles = [&](const std::vector<size_t>& calm, const char* when) {
    for (size_t who : calm) {
      EXPECT_EQ(ann.audioStep(mesh[who].who), 0) << who << " " << when;
      EXPECT_FALSE(weak(who)) << who << " " << when;
    }
    EXPECT_TRUE(weak(2)) << "the jittery link, " << when;
  };
  mesh.advance(14'000);
  expectTiles({1}, "in the call of three");

  mesh[3].controller->joinHeard(mesh.chat, false);
  mesh.advance(1'000);
  ASSERT_TRUE(mesh.fullMesh());
  feed(3, bursts);
  mesh.advance(5'000);
  expectTiles({1, 3}, "5 s after the join");
  mesh.advance(15'000);
  expectTiles({1, 3}, "20 s after the join");
}

}  // namespace
}  // namespace orlind::app::calls::testing
