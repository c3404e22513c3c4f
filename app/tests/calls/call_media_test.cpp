// The call's sound: the microphone asked for, missing or silent, the sound devices, and the
// hold a phone call puts on the call.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "call_pair.h"
#include "shell/startup_log.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::Counters;
using testing::Side;
using testing::connectionOf;
using testing::eventsOf;

TEST(CallMedia, MicrophoneRefusedEndsAPlacedCallAndAnsweringFallsBackToListenOnly) {
  {
    CallPair p;
    p.a.mic = MicPermission::denied;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    EXPECT_EQ(p.a.controller->state()->endReason, CallEndReason::micDenied);
    EXPECT_TRUE(p.a.transport.sent.empty()) << "nothing reaches the peer";
  }
  {
    CallPair p;
    p.b.mic = MicPermission::blocked;
    p.a.controller->startCall(p.b.user, false);
    p.pump();
    p.b.controller->accept();
    p.pump();
    p.advance(400);
    EXPECT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_TRUE(p.b.controller->state()->micMissing);
    EXPECT_TRUE(p.b.controller->state()->micBlocked);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 0);
  }
}

// A computer without a microphone, or without anything to play sound on, still connects the
// call, and the call screen and the start-up log say which one is missing.
TEST(CallMedia, AMissingMicrophoneOrSpeakerIsSaidAsTheCallStartsOrIsAnswered) {
  QTemporaryDir logDir;
  qputenv("LOCALAPPDATA", QFile::encodeName(logDir.path()));
  auto log = [] {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  {
    CallPair p;
    p.a.devices.input = false;
    p.b.devices.output = false;
    ASSERT_TRUE(p.a.controller->startCall(p.b.user, false));
    EXPECT_TRUE(p.a.controller->state()->noMicrophone) << "said while it rings";
    EXPECT_FALSE(p.a.controller->state()->noSpeaker);
    EXPECT_TRUE(log().contains("calls: no microphone found"));
    p.pump();
    EXPECT_FALSE(p.b.controller->state()->noSpeaker) << "not before the answer";
    p.b.controller->accept();
    p.pump();
    p.advance(400);
    ASSERT_EQ(p.a.phase(), CallPhase::active);
    ASSERT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_TRUE(p.a.controller->state()->noMicrophone);
    EXPECT_TRUE(p.b.controller->state()->noSpeaker);
    EXPECT_FALSE(p.b.controller->state()->noMicrophone);
    EXPECT_FALSE(p.a.controller->state()->micMissing) << "not the missing permission";
    EXPECT_TRUE(log().contains("calls: no speaker or headphones found"));
  }
  {
    // Both devices there: nothing is said.
    CallPair p;
    p.connect();
    ASSERT_EQ(p.a.phase(), CallPhase::active);
    for (auto* side : {&p.a, &p.b}) {
      EXPECT_FALSE(side->controller->state()->noMicrophone);
      EXPECT_FALSE(side->controller->state()->noSpeaker);
    }
  }
  qunsetenv("LOCALAPPDATA");
}

// An answer without the microphone permission goes on listen-only; the microphone is asked
// for during the call and the banner's action asks again, or opens the system's settings
// where only they can grant it.
TEST(CallMedia, AListenOnlyAnswerGetsItsMicrophoneWhenAllowedDuringTheCall) {
  auto permsFor = [](const testing::Side& s, const QString& why) {
    QStringList out;
    for (auto& e : s.events)
      if (e.event == QLatin1String("perm") && e.fields.value("for") == why) out << e.fields.value("state").toString();
    return out;
  };
  {
    // Asked at once after the answer and refused; the banner asks again and it is granted.
    CallPair p;
    p.b.mic = MicPermission::denied;
    p.b.asked = MicPermission::denied;
    p.connect();
    ASSERT_EQ(p.b.phase(), CallPhase::active);
    EXPECT_EQ(p.b.micRequests, 1);
    EXPECT_EQ(permsFor(p.b, "answer/asked"), QStringList{"denied"});
    EXPECT_TRUE(p.b.controller->state()->micMissing);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 0);
    p.b.asked = MicPermission::granted;
    p.b.controller->allowMicrophone();
    p.pump();
    EXPECT_EQ(p.b.micRequests, 2);
    EXPECT_EQ(permsFor(p.b, "call_live"), QStringList{"joined"});
    EXPECT_FALSE(p.b.controller->state()->micMissing);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 1);
    p.b.controller->allowMicrophone();  // no banner any more: nothing is asked
    p.pump();
    EXPECT_EQ(p.b.micRequests, 2);
  }
  {
    // Granted when asked during the call: the microphone joins without the banner.
    CallPair p;
    p.b.mic = MicPermission::denied;
    p.connect();
    EXPECT_FALSE(p.b.controller->state()->micMissing);
    EXPECT_EQ(p.b.rtc.microphoneOpens, 1);
  }
  {
    // Blocked: nothing is asked, the banner opens the settings and says so.
    CallPair p;
    p.b.mic = MicPermission::blocked;
    p.connect();
    EXPECT_EQ(p.b.micRequests, 0);
    p.b.controller->allowMicrophone();
    p.pump();
    EXPECT_EQ(p.b.micRequests, 0);
    EXPECT_EQ(p.b.settingsOpened, 1);
    EXPECT_TRUE(p.b.controller->state()->micBlocked);
    EXPECT_TRUE(p.b.controller->state()->micMissing);
  }
}

// A microphone that stays silent while the call is unmuted is reopened once after 6 s, then
// the notice shows; the first sound clears it. A muted stretch counts for nothing.
TEST(CallMedia, ASilentMicrophoneIsReopenedOnceThenShownUntilItIsHeard) {
  CallPair p;
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto counters = std::make_shared<Counters>();
  auto level = std::make_shared<double>(0.0);
  connectionOf(p.a).statsSource = [counters, level] {
    auto r = counters->next();
    r.push_back({"M", "media-source", {{"kind", "audio"}, {"audioLevel", *level}}});
    return r;
  };
  p.a.controller->toggleMute();
  p.advance(15000, 100);
  EXPECT_TRUE(eventsOf(p.a, "mic_silent").empty()) << "a muted microphone is meant to be quiet";
  p.a.controller->toggleMute();
  const int opens = p.a.rtc.microphoneOpens;
  p.advance(7000, 100);
  auto silent = eventsOf(p.a, "mic_silent");
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_TRUE(silent[0].value("reopen").toBool());
  EXPECT_EQ(p.a.rtc.microphoneOpens, opens + 1);
  EXPECT_FALSE(p.a.controller->state()->micSilent);
  p.advance(7000, 100);
  silent = eventsOf(p.a, "mic_silent");
  ASSERT_EQ(silent.size(), 2u);
  EXPECT_TRUE(silent[1].value("shown").toBool());
  EXPECT_TRUE(p.a.controller->state()->micSilent);
  EXPECT_EQ(p.a.rtc.microphoneOpens, opens + 1) << "reopened only once";
  *level = 0.2;
  p.advance(3100, 100);
  silent = eventsOf(p.a, "mic_silent");
  ASSERT_EQ(silent.size(), 3u);
  EXPECT_EQ(silent[2].value("fixed"), "shown");
  EXPECT_FALSE(p.a.controller->state()->micSilent);
}

TEST(CallMedia, APhoneCallHoldsTheCallAndThePeerIsTold) {
  CallPair p;
  p.connect();
  p.advance(3100);  // a first link level is known and sent
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  emit p.a.cellular->changed(CellularState::offhook);
  p.pump();
  EXPECT_TRUE(p.a.controller->state()->held);
  EXPECT_FALSE(p.a.rtc.openedStreams.at(0)->tracks().at(0)->enabled());
  EXPECT_TRUE(p.a.sentOf(CallSignalKind::link).back().hold);
  EXPECT_TRUE(p.b.controller->state()->peerHeld);
  p.a.controller->toggleMute();  // muting and unmuting while held keeps the microphone off
  p.a.controller->toggleMute();
  EXPECT_FALSE(p.a.rtc.openedStreams.at(0)->tracks().at(0)->enabled());
  emit p.a.cellular->changed(CellularState::ringing);  // keeps the hold
  EXPECT_TRUE(p.a.controller->state()->held);
  emit p.a.cellular->changed(CellularState::idle);
  p.pump();
  EXPECT_FALSE(p.a.controller->state()->held);
  EXPECT_TRUE(p.a.rtc.openedStreams.at(0)->tracks().at(0)->enabled());
  EXPECT_FALSE(p.b.controller->state()->peerHeld);
}

// A hold is told at once, before any link level was sent, and once more 2 s later.
TEST(CallMedia, AHoldIsToldAtOnceAndAgainTwoSecondsLater) {
  CallPair p;
  p.connect();
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto holds = [&](bool held) {
    int n = 0;
    for (auto& s : p.a.sentOf(CallSignalKind::link)) n += s.hold == held;
    return n;
  };
  ASSERT_EQ(holds(true), 0);
  emit p.a.cellular->changed(CellularState::offhook);
  p.pump();
  EXPECT_EQ(holds(true), 1);
  EXPECT_TRUE(p.b.controller->state()->peerHeld);
  p.advance(2000);
  EXPECT_EQ(holds(true), 2);
  emit p.a.cellular->changed(CellularState::idle);
  p.pump();
  EXPECT_FALSE(p.b.controller->state()->peerHeld);
  p.advance(2000);
  EXPECT_EQ(holds(true), 2) << "the repeat after the resume says resumed";
}

}  // namespace
}  // namespace orlind::app::calls
