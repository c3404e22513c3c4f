// The GStreamer video-note camera recording for real from GStreamer's test
// sources in place of the camera and the microphone: each take read back
// with the discoverer (a square picture, sound, the time it ran), the calls
// out of order, a recording cut short, sources that fail, switching while
// recording, and a take recorded through the recorder and sent as a note on
// the fake repository.

#include "data/voice/video_note_camera_gst.h"
#include "harness/demo_scope.h"

#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_recorder.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// Each entry is one camera, written as a GStreamer pipeline description. A second entry is what
// makes switching possible.
const QStringList kOneCamera{"videotestsrc pattern=ball"};
const QString kMicrophone = "audiotestsrc wave=sine";

// The defaults describe a file that could not be read. A missing picture or sound stream leaves
// its zero in place, so the caller's size or stream check fails without a special case.
struct Discovered {
  bool ok = false;
  QString error;
  int width = 0;
  int height = 0;
  qint64 durationMs = 0;
  int audioStreams = 0;
};

// Blocks until GStreamer has examined the file, for at most 20 seconds, and copies out the values
// needed so that no GStreamer object outlives the call.
Discovered discover(const QString& path) {
  Discovered out;
  GError* err = nullptr;
  GstDiscoverer* d = gst_discoverer_new(20 * GST_SECOND, &err);
  if (!d) {
    out.error = err ? err->message : "no discoverer";
    // Accepts a null error and sets the pointer back to null, so err can be used again for the
    // next call.
    g_clear_error(&err);
    return out;
  }
  gchar* uri = gst_filename_to_uri(QFile::encodeName(path).constData(), nullptr);
  GstDiscovererInfo* info = gst_discoverer_discover_uri(d, uri, &err);
  g_free(uri);
  if (err) out.error = err->message;
  g_clear_error(&err);
  // An info can come back together with an error, so the result code decides and not the pointer
  // alone.
  if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
    out.ok = true;
    // GStreamer counts in nanoseconds: 2,000,000,000 divided by GST_MSECOND (1,000,000) gives 2000
    // ms.
    out.durationMs = qint64(gst_discoverer_info_get_duration(info) / GST_MSECOND);
    GList* video = gst_discoverer_info_get_video_streams(info);
    if (video) {
      auto* v = GST_DISCOVERER_VIDEO_INFO(video->data);
      out.width = int(gst_discoverer_video_info_get_width(v));
      out.height = int(gst_discoverer_video_info_get_height(v));
    }
    gst_discoverer_stream_info_list_free(video);
    GList* audio = gst_discoverer_info_get_audio_streams(info);
    out.audioStreams = int(g_list_length(audio));
    // The stream lists hold references of their own and are freed apart from the info, which is
    // released below.
    gst_discoverer_stream_info_list_free(audio);
  }
  if (info) gst_discoverer_info_unref(info);
  g_object_unref(d);
  return out;
}

// Tests get unopened cameras from camera() that write into one folder under dir, and judge the
// files left behind through takes(). The cameras are locals of the test bodies, so they are gone
// before the fixture removes the directory.
class GstVideoNoteCameraTest : public ::testing::Test {
 protected:
  std::unique_ptr<GstVideoNoteCamera> camera(QStringList cameras = kOneCamera,
                                             QString microphone = kMicrophone) {
    return std::make_unique<GstVideoNoteCamera>(
        GstVideoNoteCameraParts{std::move(cameras), std::move(microphone), folder()});
  }
  QString folder() const { return dir.filePath("takes"); }
  QStringList takes() const { return QDir(folder()).entryList(QDir::Files); }
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }

  // A playable take of about `ms` milliseconds, square and with sound.
  void expectPlayable(const QString& path, qint64 ms) {
    // An ASSERT in a helper returns from the helper only. The calling test carries on after a
    // failure here.
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    const Discovered got = discover(path);
    ASSERT_TRUE(got.ok) << got.error.toStdString();
    EXPECT_EQ(got.width, kVideoNoteSide);
    EXPECT_EQ(got.height, kVideoNoteSide);
    EXPECT_EQ(got.audioStreams, 1);
    // Waits and encoding are not exact, hence the margin: a take of 1200 ms passes with a length
    // from 800 to 1600 ms.
    EXPECT_NEAR(double(got.durationMs), double(ms), 400.0);
  }

  QTemporaryDir dir;
};

TEST_F(GstVideoNoteCameraTest, ATakeIsANewPrivateSquareFileWithSoundThatPlaysForAsLongAsItRan) {
  auto cam = camera();
  const auto opened = cam->open();
  ASSERT_TRUE(opened) << opened.error().reason.toStdString();
  EXPECT_TRUE(takes().isEmpty()) << "no file before a start";
  ASSERT_TRUE(cam->start());
  // The file appears with start, not with stop, which is why an abandoned recording has something
  // to clean up.
  ASSERT_EQ(takes().size(), 1);
  QTest::qWait(2000);
  const auto path = cam->stop();
  ASSERT_TRUE(path) << path.error().reason.toStdString();
  EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(folder()).absolutePath());
  EXPECT_TRUE(path->endsWith(".mp4"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  expectPlayable(*path, 2000);

  // The same camera records a second take into a file of its own; close keeps finished takes.
  ASSERT_TRUE(cam->start());
  QTest::qWait(1200);
  const auto second = cam->stop();
  ASSERT_TRUE(second) << second.error().reason.toStdString();
  EXPECT_NE(*second, *path);
  cam->close();
  // The first take is read again after the second one and after close, to show that neither cut it
  // short or replaced it.
  expectPlayable(*path, 2000);
  expectPlayable(*second, 1200);
}

TEST_F(GstVideoNoteCameraTest, AWideCameraIsCroppedToTheSquareNotBorderedOrStretched) {
  // A white 16:9 picture: borders would show black at the top of the square.
  auto cam = camera({"videotestsrc pattern=white ! capsfilter caps=video/x-raw,width=640,height=360"});
  const auto opened = cam->open();
  ASSERT_TRUE(opened) << opened.error().reason.toStdString();
  ASSERT_TRUE(cam->start());
  QTest::qWait(1200);
  const auto path = cam->stop();
  ASSERT_TRUE(path) << path.error().reason.toStdString();
  expectPlayable(*path, 1200);
  PlatformMediaEncoder encoder;
  std::optional<MediaResult<VideoInfo>> probed;
  encoder.probeVideo(*path, [&](MediaResult<VideoInfo> r) { probed = std::move(r); });
  // The probe answers through a callback, so the test keeps events running until the optional is
  // filled.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return probed.has_value(); }, 60s));
  ASSERT_TRUE(probed->has_value()) << probed->error().message.toStdString();
  ASSERT_TRUE((*probed)->thumbnail);
  // Three layers are unwrapped: the optional the callback fills, the result inside it, and the
  // optional thumbnail, whose bytes are still an encoded image.
  const QImage frame = QImage::fromData(*(*probed)->thumbnail);
  ASSERT_FALSE(frame.isNull());
  // Middle of the top row, centre, and middle of the last row. Borders would turn the first and
  // third dark while the centre stayed white. The limit of 200 leaves room for losses in encoding.
  for (const QPoint at : {QPoint(frame.width() / 2, 0), QPoint(frame.width() / 2, frame.height() / 2),
                          QPoint(frame.width() / 2, frame.height() - 1)})
    EXPECT_GT(qGray(frame.pixel(at)), 200) << at.x() << "," << at.y();
}

TEST_F(GstVideoNoteCameraTest, ThePreviewGetsTheRecordedSquareWhileRecordingAndTheTakeStaysWhole) {
  // A white 16:9 picture: a bordered square would show black at its top.
  auto cam = camera({"videotestsrc pattern=white ! capsfilter caps=video/x-raw,width=640,height=360"});
  // Guards frames and threads, which the sink fills on the camera's thread while the test reads
  // them on its own.
  std::mutex lock;
  std::vector<QImage> frames;
  std::set<std::thread::id> threads;
  cam->setPreviewSink([&](const QImage& f) {
    std::lock_guard g(lock);
    // Beyond 50 pictures only the thread id is noted, so a longer take does not pile up images.
    if (frames.size() < 50) frames.push_back(f);
    threads.insert(std::this_thread::get_id());
  });
  ASSERT_TRUE(cam->open());
  QTest::qWait(300);
  {
    std::lock_guard g(lock);
    EXPECT_TRUE(frames.empty()) << "no picture before the recording starts";
  }
  // The wait for five frames has no fixed length, so the take is timed and not compared with a sum
  // of waits.
  QElapsedTimer ran;
  ASSERT_TRUE(cam->start());
  ran.start();
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    std::lock_guard g(lock);
    return frames.size() >= 5;
  }));
  {
    // The lock is held only for this block. Kept over the waits below, it would stall the sink and
    // with it the camera's thread.
    std::lock_guard g(lock);
    const QImage& f = frames.back();
    EXPECT_EQ(f.size(), QSize(kVideoNotePreviewSide, kVideoNotePreviewSide));
    EXPECT_GT(f.pixelColor(2, 2).lightness(), 240) << "cropped, not bordered";
    EXPECT_GT(f.pixelColor(kVideoNotePreviewSide / 2, kVideoNotePreviewSide / 2).lightness(), 240);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "frames come on the camera's thread";
  }
  QTest::qWait(1200);
  // Without a sink the take goes on and ends whole.
  cam->setPreviewSink({});
  // Read after the sink is taken away, so a frame that arrived up to that moment is still allowed.
  // Only growth from here on counts as a failure.
  size_t seen = 0;
  {
    std::lock_guard g(lock);
    seen = frames.size();
  }
  QTest::qWait(300);
  {
    std::lock_guard g(lock);
    EXPECT_EQ(frames.size(), seen) << "no frame after the sink went";
  }
  const auto path = cam->stop();
  ASSERT_TRUE(path) << path.error().reason.toStdString();
  expectPlayable(*path, ran.elapsed());
}

TEST_F(GstVideoNoteCameraTest, CallsOutOfOrderAreRefusedAndLeaveARunningTakeAlone) {
  auto cam = camera();
  // The reasons are compared word for word, so changing a text in the camera means changing it
  // here.
  EXPECT_EQ(cam->start().error().reason, "not open");
  EXPECT_EQ(cam->stop().error().reason, "not recording");
  ASSERT_TRUE(cam->open());
  EXPECT_TRUE(cam->open()) << "opening twice is harmless";
  EXPECT_EQ(cam->stop().error().reason, "not recording");
  EXPECT_FALSE(cam->canSwitch());
  ASSERT_TRUE(cam->start());
  // The refused start falls in the middle of the take. 800 ms before it and 700 ms after it must
  // add up to 1500; a take begun anew would last about 700, outside the margin of 400.
  QTest::qWait(800);
  const auto again = cam->start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().reason, "already recording");
  EXPECT_FALSE(again.error().denied);
  QTest::qWait(700);
  const auto path = cam->stop();
  ASSERT_TRUE(path) << path.error().reason.toStdString();
  expectPlayable(*path, 1500);
  EXPECT_EQ(cam->stop().error().reason, "not recording");
  EXPECT_EQ(takes().size(), 1);
}

TEST_F(GstVideoNoteCameraTest, ClosingOrDroppingTheCameraMidRecordingLeavesNoFile) {
  auto cam = camera();
  ASSERT_TRUE(cam->open());
  ASSERT_TRUE(cam->start());
  QTest::qWait(500);
  // Makes sure there is a file to delete, otherwise the check after close would prove nothing.
  ASSERT_EQ(takes().size(), 1);
  cam->close();
  EXPECT_TRUE(takes().isEmpty());
  EXPECT_EQ(cam->stop().error().reason, "not recording");
  // Close ends the whole session and not just the take, so recording again needs a new open.
  EXPECT_EQ(cam->start().error().reason, "not open");
  cam->close();  // twice is harmless

  // A camera that goes away while recording takes its file with it.
  auto dropped = camera();
  ASSERT_TRUE(dropped->open());
  ASSERT_TRUE(dropped->start());
  QTest::qWait(300);
  // Destroys the camera without a close, so its destructor has to stop the recording and delete
  // the file itself.
  dropped.reset();
  EXPECT_TRUE(takes().isEmpty());
}

TEST_F(GstVideoNoteCameraTest, SourcesThatCannotRecordGiveAClearErrorAndNoFile) {
  // The rows fail at different stages: elements that do not exist, descriptions that end in
  // fakesink and so offer no output to record from, a link with nothing after it, and a device
  // that fails only when it is opened.
  struct Case {
    QStringList cameras;
    QString microphone;
    QString says;  // a part of the error's text
  } cases[] = {
      {{"orlindnosuchcamerasrc"}, kMicrophone, "orlindnosuchcamerasrc"},
      {kOneCamera, "orlindnosuchmicsrc", "microphone"},
      {{"fakesink"}, kMicrophone, "not a source"},
      {{"videotestsrc ! fakesink"}, kMicrophone, "not a source"},
      {{"videotestsrc !"}, kMicrophone, "camera"},
      // The device node is missing: the v4l2 source fails when it opens.
      {{"v4l2src device=/dev/orlind-no-such-camera"}, kMicrophone, "orlind-no-such-camera"},
  };
  for (const Case& c : cases) {
    auto cam = camera(c.cameras, c.microphone);
    const auto opened = cam->open();
    ASSERT_FALSE(opened) << c.cameras.join(",").toStdString();
    EXPECT_FALSE(opened.error().denied);
    // Looks for a part of the text only, enough to tell which source or device was at fault.
    EXPECT_TRUE(opened.error().reason.contains(c.says))
        << opened.error().reason.toStdString() << " / " << c.says.toStdString();
    EXPECT_EQ(cam->start().error().reason, "not open") << "a failed open closes the camera";
    EXPECT_TRUE(takes().isEmpty());
  }
}

TEST_F(GstVideoNoteCameraTest, SwitchingWhileRecordingGoesToTheNextCameraAndTheTakeStaysWhole) {
  // With two entries the index goes 0, 1 and back to 0.
  auto cam = camera({"videotestsrc pattern=ball", "videotestsrc pattern=snow"});
  ASSERT_TRUE(cam->open());
  EXPECT_TRUE(cam->canSwitch());
  EXPECT_EQ(cam->cameraIndex(), 0);
  ASSERT_TRUE(cam->start());
  QTest::qWait(1000);
  cam->switchCamera();
  EXPECT_EQ(cam->cameraIndex(), 1);
  QTest::qWait(1000);
  cam->switchCamera();
  EXPECT_EQ(cam->cameraIndex(), 0) << "round to the first again";
  QTest::qWait(500);
  const auto path = cam->stop();
  ASSERT_TRUE(path) << path.error().reason.toStdString();
  // 1000, 1000 and 500 ms make one take of 2500. A file restarted at a switch would hold only the
  // last stretch.
  expectPlayable(*path, 2500);

  // A camera that cannot start leaves the one in use recording.
  auto broken = camera({"videotestsrc", "v4l2src device=/dev/orlind-no-such-camera"});
  ASSERT_TRUE(broken->open());
  ASSERT_TRUE(broken->start());
  QTest::qWait(700);
  // The switch returns nothing, so a failure shows only in the index, which stays at 0, and in the
  // take, which still runs its full 700 + 700 ms.
  broken->switchCamera();
  EXPECT_EQ(broken->cameraIndex(), 0);
  QTest::qWait(700);
  const auto kept = broken->stop();
  ASSERT_TRUE(kept) << kept.error().reason.toStdString();
  expectPlayable(*kept, 1400);
}

TEST_F(GstVideoNoteCameraTest, ANoteRecordedThroughTheRecorderIsSentMarkedWithItsSquareAndLength) {
  // The recorder and the fake repository go by this manual clock, while the GStreamer pipeline
  // runs in real time. The test has to move both.
  auto clock = std::make_shared<ManualSimulationClock>();
  FakeMessagingRepository repo{clock};
  auto prefs = orlind::testing::openTestPreferences(dir);
  DiskMediaFiles files(prefs, dir.filePath("support"));
  PlatformMediaEncoder encoder;
  VideoNoteSender sender([&]() -> MediaPort& { return repo; }, encoder, files);
  std::optional<MediaResult<ChatMessage>> sent;
  VideoNoteRecorder::Parts parts;
  parts.camera = [this] { return camera(); };
  parts.clock = clock;
  // A finished take goes from the recorder to the sender, which passes it to the fake repository,
  // and the reply lands in sent.
  parts.send = [&](const VideoNoteTake& take) {
    sender.send("u-peer", take, nullptr, std::nullopt,
                [&](MediaResult<ChatMessage> r) { sent = std::move(r); });
  };
  VideoNoteRecorder recorder(parts);
  QStringList snacks;
  QObject::connect(&recorder, &VideoNoteRecorder::snack, [&](const QString& k) { snacks << k; });
  recorder.begin();
  // The camera opens on the recorder's own thread.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return recorder.stage() == VideoNoteStage::Recording || !recorder.active(); },
                                  20s));
  ASSERT_EQ(recorder.stage(), VideoNoteStage::Recording) << snacks.join(",").toStdString();
  QTest::qWait(1500);
  // The real wait above gives the file its content; this gives the recorder the same 1500 ms on
  // its own clock.
  clock->advance(1500);
  recorder.finish(true);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !recorder.active(); }, 20s));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        // The repository's work advances only with the manual clock, so each poll moves it one
        // step until the reply has come.
        if (!sent) clock->advance(FakeMessagingRepository::kStepMs);
        return sent.has_value();
      },
      120s));
  ASSERT_TRUE(sent->has_value()) << sent->error().message.toStdString();
  ASSERT_EQ(repo.mediaSent().size(), 1u);
  const auto& media = repo.mediaSent().back().media;
  EXPECT_TRUE(media.videoNote);
  EXPECT_EQ(media.kind, AttachmentKind::Video);
  EXPECT_EQ(media.width, kVideoNoteSide);
  EXPECT_EQ(media.height, kVideoNoteSide);
  ASSERT_TRUE(media.durationMs);
  EXPECT_NEAR(*media.durationMs, 1500, 400);
  EXPECT_TRUE(media.thumbnail && !media.thumbnail->isEmpty());
  // The file handed over for sending is itself a playable take, not only described as one by the
  // fields above.
  expectPlayable(media.variants.at(MediaQuality::Original), 1500);
  EXPECT_TRUE(snacks.isEmpty());

  // A camera that fails to open shows the camera as unavailable and records nothing.
  parts.camera = [this] { return camera({"orlindnosuchcamerasrc"}); };
  VideoNoteRecorder failing(parts);
  QObject::connect(&failing, &VideoNoteRecorder::snack, [&](const QString& k) { snacks << k; });
  failing.begin();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !failing.active(); }, 20s));
  // Both recorders report into the same list. It was empty after the first, so the one entry comes
  // from the failing camera.
  EXPECT_EQ(snacks, QStringList{"videoNoteCameraUnavailable"});
  EXPECT_EQ(takes().size(), 1) << "only the note sent before";
}

TEST(VideoNoteRecordingSupportTest, FollowsTheCamerasWhenLookedAtAgain) {
  bool camera = false;
  int probes = 0;
  // Without a ProbeOn argument the probe has answered by the time refresh returns, so the checks
  // below need no waiting.
  VideoNoteRecordingSupport support([&] {
    ++probes;
    return camera;
  });
  EXPECT_FALSE(support.supported());
  // The spy is attached after the first look, so it counts only changes made by refresh.
  QSignalSpy changed(&support, &VideoNoteRecordingSupport::supportedChanged);
  support.refresh();
  EXPECT_EQ(changed.count(), 0);
  camera = true;
  support.refresh();
  EXPECT_TRUE(support.supported());
  EXPECT_EQ(changed.count(), 1);
  support.refresh();
  EXPECT_EQ(changed.count(), 1) << "only a change is announced";
  camera = false;
  support.refresh();
  EXPECT_FALSE(support.supported());
  EXPECT_EQ(changed.count(), 2);
  // One look at the beginning and one for each of the four refreshes. Reading supported() does not
  // look again.
  EXPECT_EQ(probes, 5);

  // The app's holder asks the device monitor, off the UI thread, and agrees with it.
  orlind::testing::DemoScope scope;
  auto& app = scope.read(videoNoteRecordingSupportedProvider);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app.probing(); }, 10000));
  // Compared with the device count and not with a fixed value, so it holds on machines with or
  // without a camera.
  EXPECT_EQ(app.supported(), gstCameraDeviceCount() > 0);
  // The first call gets the factory, the second makes a camera. That camera is a temporary which
  // lives until the comparison is done, so the raw pointer is still valid there.
  EXPECT_NE(dynamic_cast<GstVideoNoteCamera*>(scope.read(videoNoteCameraProvider).factory()().get()),
            nullptr);
}

// Looked at in the background, the answer comes back to the object's thread, in the order
// asked, and an object that goes while a look is under way takes nothing down with it.
TEST(VideoNoteRecordingSupportTest, LooksInTheBackgroundAndAnswersInOrder) {
  // The looks answer in turn: a camera, a camera, none, a camera.
  const std::vector<bool> answers{true, true, false, true};
  // Keeps every look waiting until the test clears it. It is atomic, like the counter, because the
  // looks run on another thread.
  std::atomic<bool> hold{true};
  std::atomic<int> probes{0};
  const auto probe = [&] {
    while (hold) QThread::msleep(1);
    return answers[std::size_t(probes++) % answers.size()];
  };
  auto support = std::make_unique<VideoNoteRecordingSupport>(probe, nullptr,
                                                             VideoNoteRecordingSupport::ProbeOn::background);
  QSignalSpy changed(support.get(), &VideoNoteRecordingSupport::supportedChanged);
  EXPECT_FALSE(support->supported()) << "not before the first answer";
  EXPECT_TRUE(support->probing());
  // Gives an answer already queued for this thread the chance to arrive. None can be, since the
  // first look is still held.
  QCoreApplication::processEvents();
  EXPECT_FALSE(support->supported()) << "the UI thread does not wait for the look";

  // Two more looks asked while the first waits: each answers, the last one stands.
  support->refresh();
  support->refresh();
  hold = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !support->probing(); }, 10000));
  // The look from the constructor and the two refreshes. Their answers are true, true and false,
  // so the second one changes nothing and the signal fires twice.
  EXPECT_EQ(probes, 3);
  EXPECT_FALSE(support->supported());
  EXPECT_EQ(changed.count(), 2) << "on at the first answer, off at the third";

  // Gone while a look runs: its end waits for the look, whose answer is dropped.
  hold = true;
  support->refresh();
  // The reset below blocks this thread until the look has ended, so hold has to be cleared from
  // another one. Without it the test would never finish.
  std::thread release([&] {
    QThread::msleep(20);
    hold = false;
  });
  support.reset();
  release.join();
  EXPECT_EQ(probes, 4);
  // An answer still queued for the destroyed object would be delivered here, so the test ends by
  // running the events once more.
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace orlind::app
