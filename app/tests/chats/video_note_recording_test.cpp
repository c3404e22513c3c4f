// The composer's video-note button and its recorder on the whole root view,
// with the real GStreamer camera recording GStreamer's test sources: the
// button follows whether a camera exists, a take goes through the recorder to
// a sent note on the demo repository, a thrown-away or too short take leaves
// no file, and the recorder's square shows the camera's live picture. A chat
// left while a slow camera opens or ends a take goes at once.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "chat_page_screen.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_camera_gst.h"
#include "data/voice/video_note_camera_threads.h"
#include "design/design_types.h"
#include "features/chats/chat_composer.h"
#include "features/chats/video_note_compose.h"
#include "voice/video_note_test_support.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using namespace std::chrono_literals;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

class VideoNoteRecording : public testing::ChatPageScreen {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    _scope.overrideWith<VideoNoteRecordingSupport>(videoNoteRecordingSupportedProvider, [this](ProviderScope&) {
      return std::make_unique<VideoNoteRecordingSupport>([this] { return _cameraAttached; });
    });
    // Colour bars: a picture that differs from the square's black everywhere.
    _scope.overrideWith<VideoNoteCameraSource>(videoNoteCameraProvider, [this](ProviderScope&) {
      return std::make_unique<VideoNoteCameraSource>([this] {
        return std::make_unique<GstVideoNoteCamera>(GstVideoNoteCameraParts{
            {"videotestsrc pattern=smpte"}, "audiotestsrc wave=sine", _takes.path()});
      });
    });
  }
  void openChat() {
    open(420, "/chats/" + kDemo, 900);
    ASSERT_TRUE(shows("composer"));
    _page = controller();
    ASSERT_NE(_page, nullptr);
    ASSERT_NE(_page->composer()->videoNote(), nullptr);
  }
  VideoNoteComposer& notes() { return *_page->composer()->videoNote(); }
  QStringList takeFiles() const { return QDir(_takes.path()).entryList(QDir::Files); }
  std::optional<ChatMessage> sentNote() {
    for (const ChatMessage& m : _page->ordered())
      if (m.outgoing && m.attachment && m.attachment->videoNote) return m;
    return std::nullopt;
  }
  // Taps the button and waits until the camera records.
  void startRecording() {
    ASSERT_NO_FATAL_FAILURE(clickSettled("video-note-button"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return notes().stage() == int(VideoNoteStage::Recording); }, 20s))
        << "stage " << notes().stage() << " active " << notes().active() << " snack "
        << (item("snack-bar-text") ? item("snack-bar-text")->property("text").toString().toStdString() : "");
    ASSERT_TRUE(shows("video-note-recorder"));
  }

  bool _cameraAttached = true;
  QTemporaryDir _takes;
  ChatPageController* _page = nullptr;
};

TEST_F(VideoNoteRecording, TheButtonShowsOnlyWhileACameraIsAttachedAndNotDuringAVoiceTake) {
  _cameraAttached = false;
  ASSERT_NO_FATAL_FAILURE(openChat());
  ASSERT_TRUE(shows("mic"));
  EXPECT_FALSE(visibleNow("video-note-button"));
  const QRectF micAlone = item("mic")->mapRectToScene(item("mic")->boundingRect());

  // Plugged in: the support holder looks again and the button comes beside the microphone.
  _cameraAttached = true;
  _scope.read(videoNoteRecordingSupportedProvider).refresh();
  ASSERT_TRUE(shows("video-note-button"));
  // The row places the button at its next layout.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    return item("video-note-button")->mapRectToScene(item("video-note-button")->boundingRect()).right() <=
           item("mic")->mapRectToScene(item("mic")->boundingRect()).left();
  }));
  const QRectF button = item("video-note-button")->mapRectToScene(item("video-note-button")->boundingRect());
  const QRectF mic = item("mic")->mapRectToScene(item("mic")->boundingRect());
  EXPECT_EQ(mic, micAlone) << "the microphone keeps its place";
  EXPECT_LE(button.right(), mic.left());
  EXPECT_EQ(item("video-note-button-icon")->property("name").toString(), "videocam_outline");
  for (const bool dark : {false, true}) {
    designThemeOf(*_harness->window()->engine())->setDark(dark);
    QTest::qWait(300);  // the icons are drawn again in the theme's colours
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "chat_video_note_button_dark" : "chat_video_note_button_light",
                                         {"video-note-button", "mic"}));
  }

  // Text to send replaces both buttons.
  _page->composer()->setDraftText("hello");
  EXPECT_TRUE(gone("video-note-button"));
  EXPECT_TRUE(gone("mic"));
}

TEST_F(VideoNoteRecording, ATakeFromTheCameraShowsItsLivePictureAndIsSentAsANote) {
  ASSERT_NO_FATAL_FAILURE(openChat());
  ASSERT_NO_FATAL_FAILURE(startRecording());

  // The camera's frames reach the square: its middle is no longer the black behind them.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return notes().previewFrames() >= 3; }, 20s));
  QQuickItem* live = item("video-note-live");
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return live->property("hasFrame").toBool(); }));
  const QPointF middle = live->mapToScene(QPointF(live->width() / 2, live->height() / 2));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    const QImage shot = _harness->window()->grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    const QColor c = shot.pixelColor(int(middle.x() * dpr), int(middle.y() * dpr));
    return c.red() + c.green() + c.blue() > 90;
  })) << "the preview shows the camera's picture";
  // 420 wide: the window less 64.
  EXPECT_EQ(item("video-note-preview")->width(), 356);

  step(2000);
  EXPECT_EQ(item("video-note-recording-time")->property("text").toString(), "0:02 / 1:00");
  EXPECT_TRUE(item("video-note-switch")->isEnabled() == false) << "one camera: nothing to switch to";
  EXPECT_TRUE(item("video-note-send")->isEnabled());
  for (const bool dark : {false, true}) {
    designThemeOf(*_harness->window()->engine())->setDark(dark);
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "chat_video_note_recorder_dark" : "chat_video_note_recorder_light",
                                         {"video-note-preview", "video-note-recording-time", "video-note-send"}));
  }

  _harness->click(item("video-note-send"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sentNote().has_value(); }, 60s));
  const ChatMessage note = *sentNote();
  EXPECT_EQ(note.attachment->kind, AttachmentKind::Video);
  EXPECT_EQ(note.attachment->fileName, "video-note.mp4");
  EXPECT_EQ(note.attachment->width, kVideoNoteSide);
  EXPECT_EQ(note.attachment->height, kVideoNoteSide);
  EXPECT_FALSE(notes().active());
  EXPECT_TRUE(gone("video-note-recorder"));
  EXPECT_EQ(_page->composer()->preparingCount(), 0);
}

TEST_F(VideoNoteRecording, ThrownAwayOrTooShortTakesLeaveNoFileAndSendNothing) {
  ASSERT_NO_FATAL_FAILURE(openChat());
  // Delete, the back action, and a send under a second: each ends with no file and no message.
  struct Case {
    const char* name;
    int ms;
    std::function<void()> end;
    QString snack;
  };
  const std::vector<Case> cases{
      {"delete", 3000, [&] { _harness->click(item("video-note-delete")); }, ""},
      {"back", 3000, [&] { _harness->pressKey(Qt::Key_Escape); }, ""},
      {"too short", 999, [&] { _harness->click(item("video-note-send")); }, "Too short. Record at least a second."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !takeFiles().isEmpty(); })) << "the take is being written";
    step(c.ms);
    c.end();
    testing::drain();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !notes().active(); }, 20s));
    EXPECT_TRUE(gone("video-note-recorder"));
    EXPECT_TRUE(takeFiles().isEmpty()) << takeFiles().join(",").toStdString();
    if (!c.snack.isEmpty()) EXPECT_TRUE(snackSays(c.snack));
    EXPECT_FALSE(sentNote().has_value());
  }
}

TEST_F(VideoNoteRecording, ATakeLeftRunningIsSentByItselfAtTheMinute) {
  ASSERT_NO_FATAL_FAILURE(openChat());
  ASSERT_NO_FATAL_FAILURE(startRecording());
  step(59800);
  EXPECT_TRUE(notes().active());
  step(400);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sentNote().has_value(); }, 60s));
  EXPECT_EQ(sentNote()->attachment->durationMs.value_or(0) <= kVideoNoteMaxMs, true);
  EXPECT_FALSE(notes().active());
}

// A webcam that takes its time to open or to end a take, as the test lets it.
class VideoNoteSlowCamera : public testing::ChatPageScreen {
 protected:
  void SetUp() override {
    ChatPageScreen::SetUp();
    _camera->folder = _takes.path();
    _camera->clip = _dir2.filePath("fed.mp4");
    testing::writeFile(_camera->clip, QByteArray("\0\0\0\x20"
                                                 "ftypisom",
                                                 12) +
                                          QByteArray(4000, 'v'));
    _scope.overrideWith<VideoNoteRecordingSupport>(
        videoNoteRecordingSupportedProvider, [](ProviderScope&) {
          return std::make_unique<VideoNoteRecordingSupport>([] { return true; });
        });
    _scope.overrideWith<VideoNoteCameraSource>(videoNoteCameraProvider, [this](ProviderScope&) {
      return std::make_unique<VideoNoteCameraSource>(
          [c = _camera, g = _gate] { return std::make_unique<testing::HeldCamera>(c, g); });
    });
  }
  void TearDown() override {
    // Whatever still holds goes, so the app's end does not wait for it.
    for (int i = 0; i < 4; ++i) _gate->let();
    ChatPageScreen::TearDown();
  }
  QStringList takeFiles() const { return QDir(_takes.path()).entryList(QDir::Files); }

  QTemporaryDir _takes, _dir2;
  std::shared_ptr<testing::FedVideoNoteCamera::Shared> _camera =
      std::make_shared<testing::FedVideoNoteCamera::Shared>();
  std::shared_ptr<testing::HeldCamera::Gate> _gate = std::make_shared<testing::HeldCamera::Gate>();
};

TEST_F(VideoNoteSlowCamera, LeavingTheChatWhileTheCameraOpensOrATakeStopsDoesNotWaitForTheCamera) {
  struct Case {
    const char* name;
    bool recording;  // the camera opened and the take is being ended
  } cases[] = {{"opening", false}, {"stopping", true}};
  open(420, "/chats/" + kDemo, 900);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    router().go("/chats/" + kDemo);
    ASSERT_TRUE(shows("composer"));
    // The button shows by itself on a chat the app opens: nothing here asks for the video note
    // before the page has its services.
    ASSERT_TRUE(shows("video-note-button"));
    ASSERT_NE(controller()->composer()->videoNote(), nullptr);
    ASSERT_NO_FATAL_FAILURE(clickSettled("video-note-button"));
    ASSERT_TRUE(_gate->holding());
    if (c.recording) {
      _gate->let();
      ASSERT_TRUE(QmlHarness::waitFor([&] {
        return controller()->composer()->videoNote()->stage() == int(VideoNoteStage::Recording);
      }));
      step(3000);
      _harness->click(item("video-note-send"));
      testing::drain();
      ASSERT_TRUE(_gate->holding());
    }
    // Escape closes the recorder's square; the camera has not answered yet.
    _harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(gone("video-note-recorder"));
    VideoNoteCameraThreads& threads = _scope.read(videoNoteCameraThreadsProvider);
    const int calls = _camera->calls.size();

    // Back to the list: the page goes while the camera still holds.
    ASSERT_NO_FATAL_FAILURE(clickSettled("chat-back"));
    testing::drain();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return threads.pending() == 1; }));
    EXPECT_TRUE(gone("chat-page"));
    EXPECT_EQ(_gate->waiting(), 1) << "the camera still holds: nothing waited for it";
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return ran; })) << "the window answers";
    EXPECT_EQ(router().location(), "/chats");
    if (!c.recording)
      EXPECT_TRUE(_harness->saveCheckedPng("chat_left_while_camera_opens", {"chat-list-app-bar"}));

    // Once the camera answers it is closed, its thread goes and no take is left or sent.
    _gate->let();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return threads.pending() == 0; }));
    EXPECT_EQ(_camera->calls.mid(calls).last(), "close");
    EXPECT_TRUE(takeFiles().isEmpty()) << takeFiles().join(",").toStdString();
    EXPECT_TRUE(repo().mediaSent().empty());
  }
}

}  // namespace
}  // namespace orlind::app
