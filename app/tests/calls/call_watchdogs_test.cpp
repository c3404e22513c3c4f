// The watchdogs of a running call: link levels, the bitrate ladder, stuck links and playout
// stalls.

#include <gtest/gtest.h>

#include "call_pair.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::Counters;
using testing::connectionOf;
using testing::eventsOf;

TEST(CallWatchdogs, LinkLevelsAreSentEverySixSecondsAndShownFor13) {
  CallPair p;
  p.connect();
  p.advance(9100, 100);  // three quality checks
  auto links = p.a.sentOf(CallSignalKind::link);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].level, CallLinkLevel::good);
  EXPECT_EQ(p.b.controller->state()->peerLevel, CallLinkLevel::good);
  EXPECT_EQ(p.a.controller->state()->ourLevel, CallLinkLevel::good);
  // The peer stops reporting: its level fades after 13 s.
  p.carry = false;
  p.advance(13100, 100);
  EXPECT_EQ(p.b.controller->state()->peerLevel, CallLinkLevel::unknown);
}

TEST(CallWatchdogs, SilentLinkRestartsThenClimbs) {
  CallPair p(true);
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto counters = std::make_shared<Counters>();
  counters->bytesInStep = 0;  // nothing arrives
  connectionOf(p.a).statsSource = [counters] { return counters->next(); };
  p.advance(9100, 100);  // the first reading of a new pair gives no rate
  auto restarts = eventsOf(p.a, "call_restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].value("why"), "silent");
  EXPECT_EQ(p.a.sentOf(CallSignalKind::link).back().level, CallLinkLevel::poor);
  connectionOf(p.a).statsSource = [counters] { return counters->next(); };  // the restart kept the connection
  p.advance(24000, 100);
  auto path = eventsOf(p.a, "call_path");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back().value("why"), "silent");
  EXPECT_EQ(path.back().value("rung"), "tcp");
}

TEST(CallWatchdogs, PlayoutStallTriesThreeFixesThenGivesUp) {
  CallPair p;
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
  ASSERT_EQ(stalls.size(), 4u);
  EXPECT_EQ(stalls[0].value("why"), "no_samples");
  EXPECT_TRUE(stalls[1].value("refresh").toBool());
  EXPECT_EQ(stalls[2].value("reroute"), "earpiece");
  EXPECT_EQ(stalls[3].value("fixed").toBool(), false);
  p.advance(5000, 50);
  EXPECT_EQ(eventsOf(p.a, "playout_stall").size(), 4u) << "handled once per call";
}

TEST(CallWatchdogs, SlowLinkLowersTheOpusBitrateOnTheSender) {
  CallPair p;
  p.connect();
  auto& connection = connectionOf(p.a);
  auto counters = std::make_shared<Counters>();
  connection.statsSource = [counters] {
    auto r = counters->next();
    r[1].values["currentRoundTripTime"] = 0.45;  // bad, not severe
    return r;
  };
  p.advance(3100, 100);
  EXPECT_EQ(p.a.controller->state()->bitrate, 32000) << "one bad reading moves nothing";
  p.advance(3000, 100);
  EXPECT_EQ(p.a.controller->state()->bitrate, 28000);
  EXPECT_EQ(p.a.controller->state()->ourLevel, CallLinkLevel::fair);
  std::shared_ptr<rtc::RtcSender> audio;
  const auto senders = connection.senders();
  for (auto& s : *senders)
    if (s->track() && s->track()->kind() == rtc::MediaKind::audio) audio = s;
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->parameters().encodings.at(0).maxBitrate, 28000);
  EXPECT_FALSE(p.a.controller->state()->weak);
}

TEST(CallWatchdogs, HeavyLossRestartsTwiceThenGivesUpUntilTheLinkHeals) {
  CallPair p;
  p.connect();
  auto counters = std::make_shared<Counters>();
  auto lossy = std::make_shared<bool>(true);
  connectionOf(p.a).statsSource = [counters, lossy] {
    auto r = counters->next();
    r[3].values["packetsLost"] = *lossy ? counters->packetsIn : qint64(0);  // half of everything is lost
    return r;
  };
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
  poor = 0;
  for (auto& r : eventsOf(p.a, "call_restart")) poor += r.value("why") == "poor";
  EXPECT_GT(poor, 2) << "restarts are tried again after the link healed";
}

}  // namespace
}  // namespace orlind::app::calls
