// The call's video: cameras opened, the peer told, renderers and camera failures.

#include <gtest/gtest.h>

#include "call_pair.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;

TEST(CallVideoControl, VideoCallOpensCamerasAndTellsThePeer) {
  CallPair p;
  p.connect(true);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_TRUE(p.a.controller->state()->localVideo);
  EXPECT_TRUE(p.b.controller->state()->localVideo);
  EXPECT_TRUE(p.a.controller->state()->remoteVideo);
  p.b.controller->setCamera(false);
  p.pump();
  EXPECT_FALSE(p.b.controller->state()->localVideo);
  EXPECT_FALSE(p.a.controller->state()->remoteVideo);
  EXPECT_EQ(p.b.sentOf(CallSignalKind::media).size(), 1u);
  p.b.controller->setCamera(false);  // unchanged: nothing more is sent
  p.pump();
  EXPECT_EQ(p.b.sentOf(CallSignalKind::media).size(), 1u);
}

// The video renderers of a call: each side previews its camera and shows the other's; the
// preview loses its source when the camera goes off and gets the new stream when it comes
// back; the end of the call disposes of them.
TEST(CallVideoControl, VideoRenderersShowThePreviewAndThePeer) {
  CallPair p;
  p.connect(true);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  auto a = p.a.controller->videoRenderers(), b = p.b.controller->videoRenderers();
  ASSERT_TRUE(a && b);
  for (auto& r : {a, b}) {
    ASSERT_TRUE(r->local && r->remote);
    EXPECT_TRUE(std::static_pointer_cast<rtc::FakeRenderer>(r->local)->source);
    EXPECT_TRUE(std::static_pointer_cast<rtc::FakeRenderer>(r->remote)->source);
    EXPECT_TRUE(r->remoteLive);
  }
  int changes = 0;
  QObject::connect(b.get(), &CallVideoRenderers::changed, [&] { ++changes; });
  auto preview = std::static_pointer_cast<rtc::FakeRenderer>(b->local);
  const auto first = preview->source;
  p.b.controller->setCamera(false);
  p.pump();
  EXPECT_FALSE(preview->source);
  EXPECT_GE(changes, 1);
  p.b.controller->setCamera(true);
  p.pump();
  EXPECT_EQ(b->local, preview) << "the preview survives the camera going off";
  ASSERT_TRUE(preview->source);
  EXPECT_NE(preview->source, first);
  p.a.controller->hangUp();
  p.pump();
  EXPECT_TRUE(a->disposed && b->disposed);
  EXPECT_TRUE(preview->disposed);
}

TEST(CallVideoControl, CameraFailureShowsANoticeAndKeepsTheCall) {
  CallPair p;
  p.a.rtc.cameraError = rtc::RtcMediaError{rtc::RtcMediaError::Kind::denied, QStringLiteral("no")};
  p.connect(true);
  ASSERT_EQ(p.a.phase(), CallPhase::active);
  EXPECT_FALSE(p.a.controller->state()->localVideo);
  EXPECT_EQ(p.a.controller->state()->videoNotice, CallVideoNotice::cameraDenied);
}

}  // namespace
}  // namespace orlind::app::calls
