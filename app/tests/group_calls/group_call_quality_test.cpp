/*
 * Checks the rules that choose a group call's own video step, judge a peer's incoming video and
 * name the active speaker. Each object is fed samples by hand, so no media or clock runs. They
 * carry state from one sample to the next, so the order of calls within a test is part of what it
 * checks: a sample added or moved shifts the later expectations.
 */
#include <gtest/gtest.h>

#include "calls/group/group_call_quality.h"

namespace orlind::app::calls {
namespace {

using S = GroupVideoStep;
// A fixed instant, so that results depend only on the offsets given to ms() and not on the wall
// clock.
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
QDateTime ms(qint64 m) { return t0.addMSecs(m); }

// Takes loss before round trip, while the sample itself begins with the round trip. The empty
// third field means no available bitrate is known.
GroupLinkSample link(double loss, double rtt, int audio = 0) { return {rtt, loss, std::nullopt, audio}; }

TEST(GroupVideoSteps, EncodingsAndEncoderLimitsForAProfile) {
  EXPECT_EQ(groupVideoEncoding(S::hd).text(), "720p/24 1200k");
  EXPECT_EQ(groupVideoEncoding(S::minimum).text(), "120p/4 50k");
  EXPECT_EQ(groupVideoEncoding(S::still).text(), "still");
  struct Case {
    S step;
    int height;
    CallVideoStep want;
  };
  // The scale is the capture height over the step's height, 720 / 480 = 1.5 for sd, and is never
  // below 1: hd from a 480 capture stays at 1.0 instead of enlarging the picture.
  const std::vector<Case> cases{
      {S::hd, 720, {1'200'000, 1.0, 24}},  {S::sd, 720, {500'000, 1.5, 15}}, {S::low, 720, {150'000, 3.0, 8}},
      {S::minimum, 720, {50'000, 6.0, 4}}, {S::sd, 480, {500'000, 1.0, 15}}, {S::hd, 480, {1'200'000, 1.0, 24}},
      {S::still, 720, {0, 1.0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(groupCallVideoStep(c.step, c.height), c.want) << int(c.step) << "@" << c.height;
  EXPECT_EQ(GroupVideoPolicy::fitting(600'000), S::sd) << "five on a wired link: 2.4 Mbit/s over four pairs";
  // The bound is inclusive: exactly hd's own bitrate is enough for hd.
  EXPECT_EQ(GroupVideoPolicy::fitting(1'200'000), S::hd);
  EXPECT_EQ(GroupVideoPolicy::fitting(10), S::minimum) << "never still";
}

TEST(GroupVideoPolicy, DireLossGoesToStillAndACleanLinkBringsItBackToMinimum) {
  GroupVideoPolicy p(S::hd);
  EXPECT_EQ(p.sample(link(30, 50), 2'400'000), S::low) << "the first dire sample steps down two";
  // Two down again: from low past minimum to still.
  EXPECT_EQ(p.sample(link(30, 50), 2'400'000), S::still);
  // An empty result means the step did not change. Leaving still takes two clean samples in a row,
  // and leads to minimum only.
  EXPECT_EQ(p.sample(link(3, 100), 2'400'000), std::nullopt);
  EXPECT_EQ(p.sample(link(3, 100), 2'400'000), S::minimum);
  // A budget under 65,000 bit/s keeps it still.
  GroupVideoPolicy q(S::hd);
  q.sample(link(30, 50), 2'400'000);
  q.sample(link(30, 50), 2'400'000);
  // 60,000 would cover minimum's 50,000, but leaving still asks for a margin above it.
  q.sample(link(0, 100), 60'000);
  EXPECT_EQ(q.sample(link(0, 100), 60'000), std::nullopt);
  EXPECT_EQ(q.step(), S::still);
}

TEST(GroupVideoPolicy, TheWorstAudioStepForcesStillAndAPoorProbeDoublesTheHold) {
  GroupVideoPolicy audio(S::hd);
  EXPECT_EQ(audio.sample(link(0, 10, 4), 2'400'000), S::still);

  GroupVideoPolicy p(S::hd);
  EXPECT_EQ(p.sample(link(8, 100), 2'400'000), S::sd);  // loss above 5: one down
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.sample(link(0, 50), 2'400'000), std::nullopt) << i;
  EXPECT_EQ(p.sample(link(0, 50), 2'400'000), S::hd) << "four good samples step up";
  // No loss here: the round trip of 500 alone makes the sample poor. Coming right after a step up,
  // it doubles the hold from 4 to 8.
  EXPECT_EQ(p.sample(link(0, 500), 2'400'000), S::sd) << "a poor probe steps down again";
  EXPECT_EQ(p.hold(), 8);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p.sample(link(0, 50), 2'400'000), std::nullopt) << i;
  EXPECT_EQ(p.sample(link(0, 50), 2'400'000), S::hd) << "now it takes eight";
  // Never above the top, and the available bitrate caps the budget.
  GroupVideoPolicy capped(S::sd);
  // Built directly, so the round trip comes first. The lower budget acts on the first sample,
  // without a hold.
  EXPECT_EQ(capped.sample({50, 0, 264'000, 0}, 2'400'000), S::low) << "(264k - 64k) x 0.85 = 170k fits low";
  // A lower top pulls the current step down at once, with no sample needed.
  EXPECT_TRUE(capped.setTop(S::minimum));
  EXPECT_EQ(capped.step(), S::minimum);
}

TEST(RemoteVideoWatch, LiveFrozenOffAndWhenToKeepAStill) {
  RemoteVideoWatch w;
  auto [c0, s0] = w.sample(ms(0), 0, 0);
  EXPECT_FALSE(c0);
  EXPECT_EQ(s0, RemoteVideoState::off);
  auto [c1, s1] = w.sample(ms(300), 120, 5);
  EXPECT_TRUE(c1) << "the first frames: a still is wanted";
  EXPECT_EQ(s1, RemoteVideoState::live);
  // The 5 s run from this call, so the next still is due at 300 + 5000 = 5300 ms.
  w.kept(ms(300));
  EXPECT_FALSE(w.sample(ms(600), 120, 9).first) << "small frames after a kept still";
  EXPECT_FALSE(w.sample(ms(900), 480, 12).first) << "a bigger frame, but within 5 s";
  EXPECT_TRUE(w.sample(ms(5300), 480, 20).first);
  // The frame count last rose at 5300 ms: 1.9 s ago here, 2.1 s at the next sample.
  EXPECT_EQ(w.sample(ms(7200), 480, 20).second, RemoteVideoState::live);
  EXPECT_EQ(w.sample(ms(7400), 480, 20).second, RemoteVideoState::frozen) << "no frame for 2 s";
  w.expected = false;
  // Frames still arrive, 30 after 20, but video that is not expected counts as off.
  EXPECT_EQ(w.sample(ms(7700), 480, 30), std::make_pair(false, RemoteVideoState::off));
}

std::vector<std::pair<QString, double>> lv(std::initializer_list<std::pair<const char*, double>> l) {
  std::vector<std::pair<QString, double>> out;
  for (auto& [id, v] : l) out.emplace_back(QString::fromLatin1(id), v);
  return out;
}

TEST(ActiveSpeakerTracker, SpeechStartsAtOnceAndEndsAfter600ms) {
  ActiveSpeakerTracker t("me:1");
  auto e = t.update(lv({{"a:1", 0.5}}), ms(0));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0], (CallSpeechEvent{"a:1", true, ms(0)}));
  EXPECT_EQ(e[0].text(), "CallSpeechEvent(a:1 on)");
  // One update moves the level 0.4 of the way to the new value: 0.4 x 0.5 = 0.2.
  EXPECT_DOUBLE_EQ(t.level("a:1"), 0.2);
  EXPECT_EQ(t.speaker(), "a:1");
  // Silence: the smoothed level falls under 0.05 at the third tick (0.2 x 0.6^3 = 0.043).
  EXPECT_TRUE(t.update(lv({{"a:1", 0}}), ms(300)).empty());
  EXPECT_TRUE(t.update(lv({{"a:1", 0}}), ms(600)).empty());
  EXPECT_TRUE(t.update(lv({{"a:1", 0}}), ms(900)).empty()) << "last loud at 600 ms";
  // An empty list still moves time on for those heard before. 500 ms after the last loud tick is
  // too early; 600 ms at the next update ends the speech.
  EXPECT_TRUE(t.update(lv({}), ms(1100)).empty());
  auto off = t.update(lv({}), ms(1200));
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0], (CallSpeechEvent{"a:1", false, ms(1200)}));
  EXPECT_FALSE(t.isSpeaking("a:1"));
  EXPECT_DOUBLE_EQ(t.level("nobody"), 0);
  // Levels out of range are kept within 0 and 1.
  t.update(lv({{"b:1", 7.0}, {"c:1", -3.0}}), ms(1500));
  // 7.0 is cut to 1 before smoothing, hence 0.4 x 1.
  EXPECT_DOUBLE_EQ(t.level("b:1"), 0.4);
  EXPECT_DOUBLE_EQ(t.level("c:1"), 0);

  ActiveSpeakerTracker alone("me:1");
  alone.update(lv({{"me:1", 0.0}}), ms(0));
  EXPECT_EQ(alone.speaker(), "me:1") << "with nobody else the own id is the speaker";
}

TEST(ActiveSpeakerTracker, TheSpeakerHoldsUntilQuietAndOutTalked) {
  ActiveSpeakerTracker t("me:1");
  qint64 now = 0;
  auto tick = [&](double a, double b) {
    t.update(lv({{"a:1", a}, {"b:1", b}}), ms(now));
    now += 100;
  };
  for (int i = 0; i < 15; ++i) tick(0.8, 0);  // A speaks for 1.5 s
  ASSERT_EQ(t.speaker(), "a:1");
  // A stops and B starts: A's level needs time to fall, B must be loudest for 1.2 s.
  qint64 switched = -1;
  // The bound of 40 ticks makes a missing switch fail the test instead of looping forever.
  for (int i = 0; i < 40 && switched < 0; ++i) {
    tick(0, 0.8);
    // tick() has already moved the time on, so the update that switched was 100 ms earlier.
    if (t.speaker() == "b:1") switched = now - 100;
  }
  ASSERT_GE(switched, 0);
  // B's first loud tick is at 1500 ms, after A's 15 ticks of 100 ms.
  EXPECT_GE(switched - 1500, 1200) << "B was loudest for at least 1.2 s first";
  // Removing the speaker leaves none until a later update; A does not take over here.
  t.remove("b:1");
  EXPECT_FALSE(t.speaker());
  EXPECT_FALSE(t.isSpeaking("b:1"));
}

}  // namespace
}  // namespace orlind::app::calls
