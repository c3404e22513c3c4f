// The call screen's debug line: the last quality reading and the voice's bitrate step, shown
// only while the call debugging tools are on and the call runs.
#include <gtest/gtest.h>

#include "call_screens_fixture.h"
#include "calls/call_timings.h"
#include "calls/ui/call_debug_tools.h"
#include "calls/ui/call_host_link.h"

namespace orlind::app {
namespace {

using namespace calls;
using testing::CallScreens;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

TEST(CallDebugStats, TheReadingAndTheStepOfARunningCall) {
  CallQuality q;
  q.rttMs = 84.4;
  q.lossPercent = 1.25;
  // A round trip of 84.4 shows as 84 and a loss of 1.25 as 1.3. 32000 is the first of five bitrate
  // steps and 22000 the fourth, while 26000 matches none and so drops the bracketed part. The
  // ended case keeps its reading, so its empty line is due to the phase alone.
  const struct {
    CallPhase phase;
    std::optional<CallQuality> quality;
    int bitrate;
    const char* line;
  } cases[] = {
      {CallPhase::active, q, 32000, "84 ms · 1.3% loss · opus 32k (1/5)"},
      {CallPhase::reconnecting, q, 22000, "84 ms · 1.3% loss · opus 22k (4/5)"},
      {CallPhase::active, q, 26000, "84 ms · 1.3% loss · opus 26k"},  // off the ladder
      {CallPhase::active, std::nullopt, 32000, ""},                   // no reading yet
      {CallPhase::ended, q, 32000, ""},
  };
  for (const auto& c : cases) {
    CallState s;
    s.phase = c.phase;
    s.quality = c.quality;
    s.bitrate = c.bitrate;
    EXPECT_EQ(callDebugStats(s), QString::fromUtf8(c.line)) << c.line;
  }
}

TEST_F(CallScreens, TheDebugLineShowsTheReadingWhileTheToolsAreOnUntilTheCallEnds) {
  repo().receive(kDemo, "hi");
  open(900, "/chats");
  CallDebugTools& tools = _scope.read(callDebugToolsProvider);
  ring(false);
  clickSettled("call-accept");
  settle();
  ASSERT_TRUE(shows("call-page"));
  ASSERT_FALSE(_rtc.connections.empty());
  _rtc.connections.back()->forceState(rtc::RtcConnectionState::connected);
  settle();
  // Goes 100 ms past one quality interval, so that a reading falls due.
  step(CallTimings::kQualityMs + 100);
  settle();
  const auto& state = services().controller().state();
  // Waiting for the reading first means the missing line below can only be due to the tools being
  // off.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return state && state->quality; }));
  EXPECT_TRUE(gone("call-debug-stats")) << "the tools are off";

  tools.toggle();
  ASSERT_TRUE(tools.visible());
  // The reading's part is taken from the live state, so only the bitrate step is fixed here.
  EXPECT_TRUE(says("call-debug-stats", state->quality->summary() + " · opus 32k (1/5)"));
  tools.toggle();
  EXPECT_TRUE(gone("call-debug-stats"));

  // The tools go back on before the hang-up; otherwise the line would already be hidden and its
  // absence would prove nothing about the ended call.
  tools.toggle();
  ASSERT_TRUE(shows("call-debug-stats"));
  clickSettled("call-end");
  settle();
  ASSERT_EQ(phase(), CallPhase::ended);
  EXPECT_TRUE(gone("call-debug-stats")) << "an ended call has no reading to show";
}

}  // namespace
}  // namespace orlind::app
