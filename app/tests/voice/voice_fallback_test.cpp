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
  VoiceTextFallback fallback(*demo.repo, nullptr, demo.clock);
  EXPECT_FALSE(fallback.veryWeakLink(true));
  demo.repo->setConnected(false);
  testing::drain();
  demo.clock->advance(7900);
  EXPECT_FALSE(fallback.veryWeakLink(true));
  demo.clock->advance(100);
  EXPECT_TRUE(fallback.veryWeakLink(true));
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
  EXPECT_EQ(videoNoteProgress(30000), 0.5);
  EXPECT_EQ(videoNoteProgress(90000), 1.0);
  EXPECT_EQ(videoNoteProgress(-5), 0.0);
  EXPECT_TRUE(videoNoteTooShort(999));
  EXPECT_FALSE(videoNoteTooShort(1000));
  EXPECT_FALSE(kVideoNoteRecordingSupported);

  EXPECT_TRUE(mapVideoNoteCameraError("CameraAccessDENIED", "x").denied);
  EXPECT_TRUE(mapVideoNoteCameraError("noPermission", "x").denied);
  EXPECT_FALSE(mapVideoNoteCameraError("busy", "in use").denied);
  EXPECT_EQ(mapVideoNoteCameraError("busy", "in use").reason, "in use");
  NoVideoNoteCamera none;
  EXPECT_EQ(none.open().error().reason, "no camera");
  EXPECT_FALSE(none.canSwitch());
}

TEST(VideoNoteTest, LargeClipsAreShrunkAndEveryNoteGoesOutMarked) {
  testing::DemoRepo demo;
  QTemporaryDir dir;
  struct Case {
    qint64 size;
    bool shrinks;
  };
  for (const Case c : {Case{2'999'999, false}, Case{3'000'000, false}, Case{3'000'001, true}}) {
    const QString clip = dir.filePath(QString("clip%1.mp4").arg(c.size));
    {
      QFile f(clip);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.resize(c.size));
    }
    bool shrinkAsked = false;
    VideoNoteSenderParts parts;
    parts.shrink = [&](const QString&) -> std::expected<QString, QString> {
      shrinkAsked = true;
      const QString small = dir.filePath("small.mp4");
      testing::writeFile(small, QByteArray(1000, 'v'));
      return small;
    };
    parts.probe = [](const QString&) { return VideoNoteProbe{480, 480, 0, QByteArray("jpg")}; };
    const auto sent = demo.ask<ChatMessage>(
        [&](auto done) { sendVideoNote(*demo.repo, parts, "p1", {clip, 4200}, std::nullopt, done); });
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(shrinkAsked, c.shrinks) << c.size;
    ASSERT_TRUE(sent->attachment);
    EXPECT_TRUE(sent->attachment->videoNote);
    EXPECT_EQ(sent->attachment->kind, AttachmentKind::Video);
    EXPECT_EQ(sent->attachment->fileName, "video-note.mp4");
    EXPECT_EQ(sent->attachment->durationMs, 4200);  // the probe gave none
    EXPECT_EQ(sent->attachment->width, 480);
    // The shrunk copy goes out and the recording is deleted.
    EXPECT_EQ(QFile::exists(clip), !c.shrinks);
  }
  // A failed shrink sends the clip itself; an empty take is refused.
  const QString big = dir.filePath("big.mp4");
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(3'500'000));
  }
  VideoNoteSenderParts failing;
  failing.shrink = [](const QString&) -> std::expected<QString, QString> { return std::unexpected("codec"); };
  const auto kept = demo.ask<ChatMessage>(
      [&](auto done) { sendVideoNote(*demo.repo, failing, "p1", {big, 2000}, std::nullopt, done); });
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->attachment->localPath, big);
  testing::writeFile(dir.filePath("zero.mp4"), {});
  const auto empty = demo.ask<ChatMessage>([&](auto done) {
    sendVideoNote(*demo.repo, failing, "p1", {dir.filePath("zero.mp4"), 2000}, std::nullopt, done);
  });
  EXPECT_FALSE(empty.has_value());
}

}  // namespace
}  // namespace orlind::app
