/*
 * Tests when an outage makes the link too weak for voice, and the limits and camera errors of
 * video notes. Connection changes of a demo repository and a hand-moved clock drive the first
 * part, so the eight seconds pass without waiting.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "chats/chat_test_support.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_camera.h"
#include "data/voice/voice_fallback.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

TEST(VoiceTextFallbackTest, AVeryWeakLinkIsEightSecondsWithoutServiceOnANetwork) {
  testing::DemoRepo demo;
  demo.repo->setConnected(true);
  testing::drain();
  VoiceTextFallback fallback(*demo.repo, *demo.repo, nullptr, demo.clock);
  EXPECT_FALSE(fallback.veryWeakLink(true));
  demo.repo->setConnected(false);
  testing::drain();
  // 7900 ms without service is still under the limit; the next 100 ms make exactly 8000, which
  // already counts.
  demo.clock->advance(7900);
  EXPECT_FALSE(fallback.veryWeakLink(true));
  demo.clock->advance(100);
  EXPECT_TRUE(fallback.veryWeakLink(true));
  // The outage is just as long here, but without a network it is not a weak link.
  EXPECT_FALSE(fallback.veryWeakLink(false));
  // Another disconnect keeps the earlier time; a connect clears it.
  demo.repo->setConnected(false);
  testing::drain();
  EXPECT_TRUE(fallback.veryWeakLink(true));
  demo.repo->setConnected(true);
  testing::drain();
  EXPECT_FALSE(fallback.veryWeakLink(true));
  // This desktop cannot transcribe: nothing is watched.
  fallback.watch(ChatMessage{});
  EXPECT_EQ(fallback.watched(), 0u);
}

TEST(VideoNoteTest, LimitsAndCameraErrors) {
  // Half is at 30000 ms, so the whole is 60000; 90000 would give 1.5 and is cut to 1, and a
  // negative time gives 0.
  EXPECT_EQ(videoNoteProgress(30000), 0.5);
  EXPECT_EQ(videoNoteProgress(90000), 1.0);
  EXPECT_EQ(videoNoteProgress(-5), 0.0);
  EXPECT_TRUE(videoNoteTooShort(999));
  EXPECT_FALSE(videoNoteTooShort(1000));

  // Letter case does not matter, and a word inside a longer code is enough.
  EXPECT_TRUE(mapVideoNoteCameraError("CameraAccessDENIED", "x").denied);
  EXPECT_TRUE(mapVideoNoteCameraError("noPermission", "x").denied);
  EXPECT_TRUE(mapVideoNoteCameraError("permission denied", "x").denied);
  EXPECT_FALSE(mapVideoNoteCameraError("gst-resource-error-quark", "x").denied);
  EXPECT_FALSE(mapVideoNoteCameraError("busy", "in use").denied);
  EXPECT_EQ(mapVideoNoteCameraError("busy", "in use").reason, "in use");
  NoVideoNoteCamera none;
  EXPECT_EQ(none.open().error().reason, "no camera");
  EXPECT_FALSE(none.canSwitch());
}

}  // namespace
}  // namespace orlind::app
