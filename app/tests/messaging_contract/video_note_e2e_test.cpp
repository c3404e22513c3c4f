// Video notes end to end on the real core and the test service: the first app
// records a note from a fed clip (this machine has no camera) through the
// recorder, whose take is shrunk and sent by the video-note sender; the second
// app receives it marked as a video note, downloads it and plays it in its
// bubble. The second app is this program run again.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QQuickItem>
#include <functional>

#include "app_instance.h"
#include "shell/simulation_clock.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_recorder.h"
#include "features/chats/chat_page_controller.h"
#include "features/onboarding/onboarding_services.h"
#include "voice/video_note_test_support.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

// Ties the two roles together: the peer test skips itself unless this variable is set, and the
// fixture below hands the same name to TwoAppTest.
constexpr char kChildVariable[] = "ORLIND_E2E_VIDEO_NOTE_PEER_APP";
const QString kMine = QStringLiteral("+15550007501");
const QString kTheirs = QStringLiteral("+15550007502");

class NoteApp : public testing::AppInstance {
 public:
  explicit NoteApp(const QString& serverUrl) : AppInstance(serverUrl, false) {}

  // Polls the page's messages for up to 120 s and returns a copy of a video note in the given
  // direction that `ok` accepts, or nullopt on timeout. The inner loop does not stop at a match,
  // so with several the last in page order wins.
  std::optional<ChatMessage> note(ChatPageController& page, bool outgoing,
                                  const std::function<bool(const ChatMessage&)>& ok) {
    std::optional<ChatMessage> found;
    QmlHarness::waitFor(
        [&] {
          for (const ChatMessage& m : page.ordered()) {
            if (m.outgoing == outgoing && m.attachment && m.attachment->videoNote && ok(m))
              found = m;
          }
          return found.has_value();
        },
        120s);
    return found;
  }
};

TEST(VideoNoteEndToEndPeerApp, ReceivesAndPlaysAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by VideoNoteEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  NoteApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  ChatPageController* page = app.openChat(other);
  ASSERT_NE(page, nullptr);
  const auto sent = fromParent();  // "note <duration> <width> <height>"
  ASSERT_TRUE(sent && sent->startsWith("note "));
  const QStringList words = sent->split(' ');
  // Guards the indexing below: "note 2000 480 480" splits into four words, with duration, width
  // and height at 1 to 3.
  ASSERT_EQ(words.size(), 4);

  const auto got = app.note(*page, false, [](const ChatMessage&) { return true; });
  ASSERT_TRUE(got) << "the video note arrived";
  EXPECT_EQ(got->attachment->kind, AttachmentKind::Video);
  // A missing duration becomes "-1" and fails the comparison, where dereferencing an empty
  // optional would be undefined.
  EXPECT_EQ(QString::number(got->attachment->durationMs.value_or(-1)), words[1]);
  EXPECT_EQ(QString::number(got->attachment->width.value_or(-1)), words[2]);
  EXPECT_EQ(QString::number(got->attachment->height.value_or(-1)), words[3]);
  EXPECT_TRUE(got->attachment->thumbnail && !got->attachment->thumbnail->isEmpty());
  ASSERT_TRUE(app.shows("video-note-" + got->id));

  page->download(got->id);
  // `got` is a copy taken before the download, so the message is looked up again by id until its
  // local path names an existing file.
  const auto local = app.note(*page, false, [&](const ChatMessage& m) {
    return m.id == got->id && m.attachment->localPath &&
           QFileInfo(*m.attachment->localPath).isFile();
  });
  ASSERT_TRUE(local) << "the video note was downloaded";

  // Its bubble's player opens the file and plays it.
  QMediaPlayer* player = nullptr;
  // InvalidMedia also ends this wait, so a file the player can't open fails at the next assertion
  // with the player's own error instead of running into the timeout.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* bubble = app.harness().find("video-note-" + got->id);
        player = bubble ? bubble->findChild<QMediaPlayer*>() : nullptr;
        return player && player->source().isLocalFile() &&
               player->mediaStatus() != QMediaPlayer::LoadingMedia &&
               player->mediaStatus() != QMediaPlayer::NoMedia;
      },
      60s));
  ASSERT_NE(player->mediaStatus(), QMediaPlayer::InvalidMedia)
      << player->errorString().toStdString();
  EXPECT_EQ(player->source().toLocalFile(), *local->attachment->localPath);
  // Tapped only when not already playing, so the test holds whether or not the bubble starts by
  // itself.
  if (player->playbackState() != QMediaPlayer::PlayingState)
    QMetaObject::invokeMethod(app.harness().find("video-note-" + got->id), "tap");
  // Playing alone is not enough: the duration is compared next, so it has to be known too.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return player->playbackState() == QMediaPlayer::PlayingState && player->duration() > 0;
      },
      60s))
      << player->errorString().toStdString();
  // Milliseconds, with 250 of slack: for a note sent as 2000, a player duration from 1750 to 2250
  // passes.
  EXPECT_NEAR(double(player->duration()), words[1].toDouble(), 250.0);
  // The time sits on its chip inside the square.
  ASSERT_TRUE(app.shows("video-note-sent-at-" + got->id));
  ASSERT_TRUE(app.harness().saveCheckedPng(
      "video_note_e2e_second_app", {"video-note-" + got->id, "video-note-meta-" + got->id}));
  tellParent("played");
}

class VideoNoteEndToEnd : public testing::TwoAppTest {
 protected:
  // The filter must keep matching the peer test's suite name above, since it selects what the
  // child runs.
  VideoNoteEndToEnd() : TwoAppTest(kChildVariable, "VideoNoteEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(VideoNoteEndToEnd, ARecordedNoteIsShrunkSentAndPlaysOnThePeer) {
  NoteApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));
  ASSERT_NE(app.openChat(other), nullptr);

  // Two seconds of a large clip: it goes shrunk to the low variant.
  QTemporaryDir files;
  // Shared by the test and the camera factory, which captures the pointer by value; the clip and
  // folder filled in here reach the camera made later.
  auto camera = std::make_shared<testing::FedVideoNoteCamera::Shared>();
  camera->clip = testing::makeNoteClip(files.filePath("fed.mp4"), 720, 60, true, 60'000'000);
  ASSERT_FALSE(camera->clip.isEmpty());
  // A clip at or below this limit would not prove the shrinking that the 480 by 480 checks rely
  // on.
  ASSERT_GT(QFileInfo(camera->clip).size(), kVideoNoteShrinkAbove);
  camera->folder = files.path();
  auto clock = std::make_shared<ManualSimulationClock>();
  std::optional<MediaResult<ChatMessage>> sent;
  VideoNoteRecorder::Parts parts;
  parts.camera = [camera] { return std::make_unique<testing::FedVideoNoteCamera>(camera); };
  parts.clock = clock;
  // Captures locals by reference; the recorder is declared after them and so is destroyed first.
  parts.send = [&](const VideoNoteTake& take) {
    app.scope()
        .read(videoNoteSenderProvider)
        .send(other, take, nullptr, std::nullopt,
              [&](MediaResult<ChatMessage> r) { sent = std::move(r); });
  };
  VideoNoteRecorder recorder(parts);
  recorder.begin();
  // The clock moves only once recording has begun, so the 2000 ms count towards the take.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return recorder.stage() == VideoNoteStage::Recording; }));
  clock->advance(2000);
  recorder.finish(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sent.has_value(); }, 120s));
  // Two layers: the optional says that the callback came, the result inside it whether sending
  // succeeded.
  ASSERT_TRUE(sent->has_value()) << sent->error().message.toStdString();
  const ChatMessage& note = **sent;
  ASSERT_TRUE(note.attachment && note.attachment->videoNote);
  EXPECT_EQ(note.attachment->width, 480);
  EXPECT_EQ(note.attachment->height, 480);
  ASSERT_TRUE(note.attachment->durationMs);
  _child.send(QStringLiteral("note %1 %2 %3")
                  .arg(*note.attachment->durationMs)
                  .arg(*note.attachment->width)
                  .arg(*note.attachment->height));
  // A failed ASSERT in the peer returns before "played", but a failed EXPECT does not, so the
  // child's own outcome is still checked afterwards.
  ASSERT_EQ(_child.next(), QString("played"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
