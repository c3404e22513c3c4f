// The own camera's preview in a group call: the group media shows the open camera in its
// local renderer, which the own tile draws, and takes it away when the camera closes.

#include <gtest/gtest.h>

#include "calls/ui/group_call_controller_view.h"
#include "group_calls/group_mesh.h"
#include "harness/fake_rtc.h"

namespace orlind::app::calls::testing {
namespace {

struct Preview {
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  rtc::FakeRtcPlatform platform{net};
  std::shared_ptr<SharedWebRtcMicrophone> mic = sharedWebRtcMicrophone(&platform);
  std::shared_ptr<SharedWebRtcCamera> camera = sharedWebRtcCamera(&platform);
  QStringList logged;
  WebRtcGroupCallMedia media{&platform, mic, camera, nullptr, [this](const QString& t) { logged << t; }};
  int notified = 0;
  Preview() {
    QObject::connect(media.renderers().get(), &CallVideoRenderers::changed, [this] { ++notified; });
  }
  // Opens the camera; `then` runs as the opening answers.
  bool open(std::function<void()> then = {}) {
    std::optional<bool> opened;
    media.openCamera(CallVideoProfile{}, [&, then](std::expected<void, CallCameraError> r) {
      opened = r.has_value();
      if (then) then();
    });
    platform.drain();
    return opened.value_or(false);
  }
  std::shared_ptr<rtc::FakeRenderer> local() const {
    return std::dynamic_pointer_cast<rtc::FakeRenderer>(media.renderers()->local);
  }
  // The camera's stream, the last video stream the platform opened.
  std::shared_ptr<rtc::FakeStream> cameraStream() const {
    for (auto it = platform.openedStreams.rbegin(); it != platform.openedStreams.rend(); ++it)
      for (const auto& t : (*it)->tracks())
        if (t->kind() == rtc::MediaKind::video) return *it;
    return nullptr;
  }
};

TEST(GroupCallPreview, TheOpenCameraIsShownInTheLocalRendererUntilItCloses) {
  Preview p;
  ASSERT_TRUE(p.open());
  auto first = p.local();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(p.cameraStream(), nullptr);
  EXPECT_EQ(first->source, p.cameraStream());
  EXPECT_GE(p.notified, 1) << "the tile hears of the new picture";

  const int before = p.notified;
  auto stream = p.cameraStream();
  p.media.closeCamera();
  p.platform.drain();
  EXPECT_EQ(p.media.renderers()->local, nullptr);
  EXPECT_TRUE(first->disposed);
  EXPECT_EQ(first->source, nullptr);
  EXPECT_TRUE(stream->released) << "the camera is given back";
  EXPECT_GT(p.notified, before);

  // Opened again: a renderer of its own, showing the new capture.
  ASSERT_TRUE(p.open());
  ASSERT_NE(p.local(), nullptr);
  EXPECT_NE(p.local(), first);
  EXPECT_EQ(p.local()->source, p.cameraStream());
  EXPECT_NE(p.cameraStream(), stream);
  EXPECT_TRUE(p.logged.isEmpty()) << p.logged.join('\n').toStdString();
}

TEST(GroupCallPreview, APreviewThatComesTooLateOrFailsLeavesNoRendererBehind) {
  {
    // Closed while its renderer is being made: the renderer is not kept.
    Preview p;
    ASSERT_TRUE(p.open([&] { p.media.closeCamera(); }));
    p.platform.drain();
    EXPECT_EQ(p.media.renderers()->local, nullptr);
    ASSERT_NE(p.cameraStream(), nullptr);
    EXPECT_TRUE(p.cameraStream()->released);
  }
  {
    // No renderer to be had: the camera is on all the same, and the failure is logged.
    Preview p;
    p.platform.rendererError = QStringLiteral("no video sink");
    ASSERT_TRUE(p.open());
    EXPECT_EQ(p.media.renderers()->local, nullptr);
    EXPECT_EQ(p.logged, QStringList{"group call: preview failed (no video sink)"});
    ASSERT_NE(p.cameraStream(), nullptr);
    EXPECT_FALSE(p.cameraStream()->released);
    p.media.closeCamera();
    EXPECT_TRUE(p.cameraStream()->released);
  }
}

// The own tile of a call draws the preview while the camera is on, and the avatar after.
TEST(GroupCallPreview, TheOwnTileCarriesThePreviewWhileTheCameraIsOn) {
  GroupMesh mesh;
  auto platform = std::make_unique<rtc::FakeRtcPlatform>(std::make_shared<rtc::FakeRtcNetwork>());
  mesh.drains.push_back([raw = platform.get()] { return raw->drain(); });
  mesh.add({"ann", 1}, std::move(platform));
  auto& ann = *mesh[0].controller;
  GroupCallControllerView view(&ann, GroupCallViewSources{});
  auto own = [&] {
    const auto tiles = view.snapshot().tiles;
    return tiles.empty() ? MeetingTile{} : tiles.front();
  };
  ann.start(mesh.chat, "n", true);
  mesh.pump();
  ASSERT_TRUE(ann.cameraOn());
  ASSERT_EQ(own().kind, MeetingTileKind::local);
  EXPECT_TRUE(own().video);
  EXPECT_TRUE(own().mirror) << "the front camera";
  ASSERT_EQ(own().renderers.data(), ann.ownRenderers().get());
  EXPECT_NE(ann.ownRenderers()->local, nullptr);

  ann.setCamera(false);
  mesh.pump();
  EXPECT_FALSE(own().video);
  EXPECT_EQ(own().renderers, nullptr);
  EXPECT_EQ(ann.ownRenderers()->local, nullptr);
  ann.leave();
  mesh.pump();
}

}  // namespace
}  // namespace orlind::app::calls::testing
