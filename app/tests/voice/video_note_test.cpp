// Video notes: the sender (shrink above 3,000,000 bytes with the real
// encoder and with a scripted one for the failures), and the recorder fed a
// generated clip in place of a camera, on an injected clock.

#include "data/voice/video_note.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/voice/video_note_recorder.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "voice/video_note_test_support.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// An encoder whose shrink answers as the test says; the probe knows the clip's shape.
class ScriptedEncoder : public MediaEncoder {
 public:
  // CancelsMidway trips the cancel token itself before answering, so the token and the error
  // agree, as they do when a person cancels during a shrink.
  enum class Shrink { Writes, Fails, CancelsMidway };
  void probeVideo(const QString& path, MediaReply<VideoInfo> done) override {
    probed << path;
    // The leading 0 is the duration. With no length from the probe, the sender has to fall back on
    // the take's own, which the size test checks with 4200.
    done(VideoInfo{0, 480, 480, QFileInfo(path).size(), QByteArray("jpg"), true});
  }
  void encodeVideo(const QString& path, MediaQuality quality, const QString& outPath,
                   std::shared_ptr<EncodeCancel> cancel, std::function<void(double)> onProgress,
                   MediaReply<QString> done) override {
    shrunk << path;
    qualities.push_back(quality);
    // Progress is reported before the outcome is picked, so failing and cancelled shrinks report
    // 0.5 as well.
    onProgress(0.5);
    if (shrink == Shrink::Fails) return done(std::unexpected(MediaError::failed("codec")));
    if (shrink == Shrink::CancelsMidway) {
      cancel->cancel();
      return done(std::unexpected(MediaError::cancelled()));
    }
    // A real file has to appear at outPath, because the tests check on disk what is left in the
    // out folder after a send or a refusal.
    testing::writeFile(outPath, QByteArray(1000, 'v'));
    done(outPath);
  }
  void encodeImage(const QString&, const std::vector<MediaQuality>&, const QString&,
                   MediaReply<EncodedImage> done) override {
    done(std::unexpected(MediaError::unsupported("unsupported image")));
  }
  Shrink shrink = Shrink::Writes;
  QStringList shrunk;
  QStringList probed;
  std::vector<MediaQuality> qualities;
};

// Runs a VideoNoteSender against the fake repository and real files in a temporary folder. The
// encoder is passed to each send, so a test can change how the shrink behaves while the repository
// keeps its record of what was sent.
class VideoNoteSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = orlind::testing::openTestPreferences(dir);
    files = std::make_unique<DiskMediaFiles>(prefs, dir.filePath("support"));
  }
  // Only the length matters to the scripted encoder's cases, so the file is stretched to size
  // instead of being filled with video. These checks are EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  QString sized(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));
    return path;
  }
  // Turns the callback API into a plain return value. The sender is a local and stays alive until
  // the wait ends, and the result is moved into got by the callback. If no answer comes within 120
  // seconds the wait fails the test and the caller gets a "no answer" error instead of an empty
  // optional.
  MediaResult<ChatMessage> send(MediaEncoder& encoder, const VideoNoteTake& take,
                                PreparingSend* item = nullptr, const QString& chatId = "u-peer") {
    VideoNoteSender sender([this]() -> MediaPort& { return repo; }, encoder, *files);
    std::optional<MediaResult<ChatMessage>> got;
    sender.send(chatId, take, item, std::nullopt,
                [&](MediaResult<ChatMessage> r) { got = std::move(r); });
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] {
          // The repository runs on the manual clock, so its answer comes only if time is pushed
          // forward. The step is skipped once an answer is there, which keeps the clock from
          // running on.
          if (!got) clock->advance(FakeMessagingRepository::kStepMs);
          return got.has_value();
        },
        120s));
    return got.value_or(std::unexpected(MediaError::failed("no answer")));
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  // Takes the clock in its initializer, so clock has to stay declared above it.
  FakeMessagingRepository repo{clock};
  std::unique_ptr<DiskMediaFiles> files;
};

TEST_F(VideoNoteSenderTest,
       OnlyClipsAboveThreeMillionBytesAreShrunkToTheLowVariantAndEveryNoteGoesMarked) {
  // The sizes straddle the limit by one byte. 2,999,999 and exactly 3,000,000 go untouched, and
  // 3,000,001 is the first to be shrunk, so the comparison is strictly greater.
  for (const qint64 size : {qint64(2'999'999), qint64(3'000'000), qint64(3'000'001)}) {
    ScriptedEncoder encoder;
    const QString clip = sized(QString("clip%1.mp4").arg(size), size);
    PickedMedia picked = PickedMedia::fromPath(clip);
    PreparingSend item(picked);
    const auto sent = send(encoder, {clip, 4200}, &item);
    ASSERT_TRUE(sent.has_value()) << sent.error().message.toStdString();
    const bool shrinks = size > kVideoNoteShrinkAbove;
    EXPECT_EQ(encoder.shrunk.size(), shrinks ? 1 : 0) << size;
    const auto& media = repo.mediaSent().back().media;
    EXPECT_TRUE(media.videoNote);
    EXPECT_EQ(media.kind, AttachmentKind::Video);
    EXPECT_EQ(media.mimeType, "video/mp4");
    EXPECT_EQ(media.fileName, "video-note.mp4");
    EXPECT_EQ(media.durationMs, 4200);  // the probe gave none
    EXPECT_EQ(media.width, 480);
    EXPECT_EQ(media.thumbnail, QByteArray("jpg"));
    // The note is marked Original whether or not it was shrunk, and its single variant is filed
    // under Original too. The Low quality shows up only in what the encoder was asked for.
    EXPECT_EQ(repo.mediaSent().back().quality, SendQuality::Original);
    ASSERT_EQ(media.variants.size(), 1u);
    const QString went = media.variants.at(MediaQuality::Original);
    if (shrinks) {
      EXPECT_EQ(encoder.qualities, std::vector<MediaQuality>{MediaQuality::Low});
      EXPECT_TRUE(went.startsWith(files->outDir() + "/note")) << went.toStdString();
      EXPECT_TRUE(went.endsWith(".mp4"));
      // The scripted encoder's one progress report has travelled through the sender to the item
      // the person is watching.
      EXPECT_EQ(item.progress(), 0.5);
      EXPECT_FALSE(QFile::exists(clip));  // the recording goes once its copy is sent
      EXPECT_TRUE(QFile::exists(went));
    } else {
      // Without a shrink the take itself is what was sent, so it must not be deleted the way a
      // replaced recording is.
      EXPECT_EQ(went, clip);
      EXPECT_TRUE(QFile::exists(clip));
    }
  }
}

TEST_F(VideoNoteSenderTest,
       AFailedShrinkSendsTheTakeACancelSendsNothingAndEmptyOrHugeTakesAreRefused) {
  ScriptedEncoder failing;
  failing.shrink = ScriptedEncoder::Shrink::Fails;
  const QString big = sized("big.mp4", 3'500'000);
  const auto kept = send(failing, {big, 2000});
  ASSERT_TRUE(kept.has_value());
  // A codec failure does not lose the note. The 3,500,000-byte take goes in place of the copy that
  // could not be made, and it stays on disk because the message now points at it.
  EXPECT_EQ(repo.mediaSent().back().media.variants.at(MediaQuality::Original), big);
  EXPECT_TRUE(QFile::exists(big));

  ScriptedEncoder cancelling;
  cancelling.shrink = ScriptedEncoder::Shrink::CancelsMidway;
  // Taken after the fallback send. The cases that follow must all leave this count unchanged,
  // which is checked here after the two cancels and again at the end.
  const size_t before = repo.mediaSent().size();
  const auto cancelled = send(cancelling, {big, 2000});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, MediaError::Kind::Cancelled);
  // Cancelled before the send: the shrink is skipped and nothing goes.
  PreparingSend item(PickedMedia::fromPath(big));
  item.cancelSend();
  ScriptedEncoder writes;
  // At 1000 bytes this take is under the shrink limit, so the cancel has to be noticed outside the
  // encoder.
  const auto early = send(writes, {sized("small.mp4", 1000), 2000}, &item);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().kind, MediaError::Kind::Cancelled);
  EXPECT_EQ(repo.mediaSent().size(), before);
  EXPECT_TRUE(QFile::exists(big));
  EXPECT_TRUE(QDir(files->outDir()).entryList(QDir::Files).isEmpty());

  // Refused by the repository: the shrunk copy goes, the take stays for another try.
  const auto refused = send(writes, {big, 2000}, nullptr, "g:not-a-member");
  ASSERT_FALSE(refused.has_value());
  // The error carries the repository's own send error, which tells a refusal by the chat from a
  // failure while preparing the file.
  ASSERT_TRUE(refused.error().send);
  // The same encoder served the early cancel, so a count of 1 also shows that the cancelled send
  // never reached it.
  EXPECT_EQ(writes.shrunk.size(), 1);
  EXPECT_TRUE(QFile::exists(big));
  EXPECT_TRUE(QDir(files->outDir()).entryList(QDir::Files).isEmpty());

  const auto empty = send(writes, {sized("zero.mp4", 0), 2000});
  EXPECT_FALSE(empty.has_value());
  const auto missing = send(writes, {dir.filePath("gone.mp4"), 2000});
  EXPECT_FALSE(missing.has_value());
  // A shrink that fails on a clip above the upload limit leaves it too large to go.
  const auto huge = send(failing, {sized("huge.mp4", kMediaMaxBytes + 1), 2000});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, MediaError::Kind::TooLarge);
  EXPECT_EQ(repo.mediaSent().size(), before);
}

TEST_F(VideoNoteSenderTest,
       ALargeRealClipIsShrunkToFourHundredEightyAndProbedAndOneThatDoesNotDecodeGoesAsItIs) {
  const QString clip = testing::makeNoteClip(dir.filePath("large.mp4"), 720, 60, true, 60'000'000);
  ASSERT_FALSE(clip.isEmpty());
  const qint64 size = QFileInfo(clip).size();
  ASSERT_GT(size, kVideoNoteShrinkAbove) << "the noise clip is large enough to be shrunk";
  PlatformMediaEncoder encoder;
  const auto sent = send(encoder, {clip, 1900});
  ASSERT_TRUE(sent.has_value()) << sent.error().message.toStdString();
  const auto& media = repo.mediaSent().back().media;
  const QString went = media.variants.at(MediaQuality::Original);
  EXPECT_NE(went, clip);
  EXPECT_LT(QFileInfo(went).size(), size);
  // The clip was made at 720, so 480 by 480 is the size of the shrunk copy.
  EXPECT_EQ(media.width, 480);
  EXPECT_EQ(media.height, 480);
  ASSERT_TRUE(media.durationMs);
  EXPECT_NEAR(*media.durationMs, 2000, 150);  // the clip's own length, not the take's
  EXPECT_TRUE(media.thumbnail && !media.thumbnail->isEmpty());
  EXPECT_FALSE(QFile::exists(clip));

  // A large take that does not decode goes as it is, with the take's duration and no size.
  const QString broken = dir.filePath("broken.mp4");
  // The explicit length of 12 is needed because the data begins with zero bytes, at which a plain
  // C string would end. The literal is split because the f after \x20 is a hex digit and would be
  // read into the escape. With the filler the file has 3,100,012 bytes, enough for a shrink to be
  // tried.
  testing::writeFile(broken, QByteArray("\0\0\0\x20"
                                        "ftypisom",
                                        12) +
                                 QByteArray(3'100'000, '\x5a'));
  const auto degraded = send(encoder, {broken, 1900});
  ASSERT_TRUE(degraded.has_value()) << degraded.error().message.toStdString();
  const auto& plain = repo.mediaSent().back().media;
  EXPECT_EQ(plain.variants.at(MediaQuality::Original), broken);
  EXPECT_EQ(plain.durationMs, 1900);
  EXPECT_FALSE(plain.width);
  EXPECT_TRUE(plain.videoNote);
  EXPECT_TRUE(QFile::exists(broken));
}

// Drives a VideoNoteRecorder with a fed camera, a manual clock and a permission list the test can
// edit. Sent takes and snack keys are collected for checking. Camera work is answered on another
// thread, so tests call settle() before looking at its results.
class VideoNoteRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera->folder = dir.filePath("takes");
    QDir().mkpath(camera->folder);
    // Kept outside the takes folder, so that takes() lists recordings and not the source clip.
    camera->clip = dir.filePath("fed.mp4");
    testing::writeFile(camera->clip, QByteArray("\0\0\0\x20"
                                                "ftypisom",
                                                12) +
                                         QByteArray(4000, 'v'));
    VideoNoteRecorder::Parts parts;
    // The lambda holds its own shared pointer, so the state the camera writes to lives as long as
    // the factory does, and the test can still read its calls after the recorder is gone.
    parts.camera = [c = camera] { return std::make_unique<testing::FedVideoNoteCamera>(c); };
    parts.clock = clock;
    parts.permissions.permissions = &permissions;
    parts.send = [this](const VideoNoteTake& t) { sent.push_back(t); };
    recorder = std::make_unique<VideoNoteRecorder>(parts);
    QObject::connect(recorder.get(), &VideoNoteRecorder::snack,
                     [this](const QString& k) { snacks << k; });
  }
  QStringList takes() { return QDir(camera->folder).entryList(QDir::Files); }
  // Until the camera's thread has answered every call.
  void settle() {
    // A failed ASSERT leaves settle() only, not the test that called it, so the checks after it
    // still run.
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !recorder->cameraBusy(); }));
  }

  // Answers from a list of names. A request is recorded and returns an empty map, so asking never
  // grants anything by itself.
  class Permissions : public AppPermissions {
   public:
    AppPermissionState status(AppPermission p) override {
      return granted.contains(permissionName(p)) ? AppPermissionState::granted
                                                 : AppPermissionState::denied;
    }
    std::map<AppPermission, AppPermissionState> request(
        const std::vector<AppPermission>& asked) override {
      // this-> is needed because the parameter has the same name as the member.
      for (AppPermission p : asked) this->asked << permissionName(p);
      return {};
    }
    void openSettings() override {}
    QStringList granted{"camera", "microphone"};
    QStringList asked;
  };

  QTemporaryDir dir;
  std::shared_ptr<testing::FedVideoNoteCamera::Shared> camera =
      std::make_shared<testing::FedVideoNoteCamera::Shared>();
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  Permissions permissions;
  std::vector<VideoNoteTake> sent;
  QStringList snacks;
  // Declared last so that it is destroyed first. Its callbacks and raw pointers reach into
  // permissions, sent and snacks, which must still exist while it shuts down.
  std::unique_ptr<VideoNoteRecorder> recorder;
};

TEST_F(VideoNoteRecorderTest,
       ATakeIsSentWithItsDurationFromOneSecondOnAndThrownAwayBelowOrOnDelete) {
  // 999 ms is one short of the minimum and is dropped even though sending was asked for. 1000 ms
  // is the first length that goes, and 5000 ms is long enough but deleted by choice.
  struct Case {
    int ms;
    bool send;
    bool goes;
  } cases[] = {{999, true, false}, {1000, true, true}, {5000, false, false}, {4321, true, true}};
  for (const Case& c : cases) {
    sent.clear();
    snacks.clear();
    recorder->begin();
    settle();
    ASSERT_EQ(recorder->stage(), VideoNoteStage::Recording);
    ASSERT_EQ(takes().size(), 1);
    clock->advance(c.ms);
    EXPECT_EQ(recorder->elapsedMs(), c.ms);
    recorder->finish(c.send);
    settle();
    EXPECT_FALSE(recorder->active());
    ASSERT_EQ(sent.size(), c.goes ? 1u : 0u) << c.ms;
    if (c.goes) {
      EXPECT_EQ(sent[0].durationMs, c.ms);
      EXPECT_TRUE(QFile::exists(sent[0].path));  // the sender's now
      // The recorder no longer owns a sent take, so the test removes it. Otherwise the
      // empty-folder check below would fail for the cases that send.
      QFile::remove(sent[0].path);
    }
    EXPECT_TRUE(takes().isEmpty()) << c.ms;
    // The too-short notice belongs to an attempt to send. Deleting a take is silent, whatever its
    // length.
    EXPECT_EQ(snacks, c.send && !c.goes ? QStringList{"videoNoteTooShort"} : QStringList{}) << c.ms;
    EXPECT_EQ(camera->calls.back(), "close");
  }
  // A finish without a recording does nothing.
  const size_t before = sent.size();
  recorder->finish(true);
  EXPECT_EQ(sent.size(), before);
  EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(VideoNoteRecorderTest, ARecordingLeftRunningGoesByItselfAtTheLimitWithAtMostSixtySeconds) {
  recorder->begin();
  settle();
  clock->advance(59'800);
  EXPECT_TRUE(sent.empty());
  EXPECT_DOUBLE_EQ(recorder->progress(), 59'800.0 / 60'000);
  // Brings the total to 60,100 ms, past the limit, with no call to finish(). The reported duration
  // is capped at 60,000 and does not include the extra 100.
  clock->advance(300);
  settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].durationMs, kVideoNoteMaxMs);
  EXPECT_FALSE(recorder->active());
  EXPECT_EQ(clock->pending(), 0u);  // no tick left behind
}

TEST_F(VideoNoteRecorderTest, HidingTheAppKeepsTheTakeUntilItIsSentOrDeleted) {
  recorder->begin();
  settle();
  clock->advance(5000);
  recorder->appStateChanged(Qt::ApplicationHidden);
  settle();
  EXPECT_EQ(recorder->stage(), VideoNoteStage::Stopped);
  EXPECT_TRUE(recorder->active());
  EXPECT_EQ(recorder->elapsedMs(), 5000);
  clock->advance(20'000);  // time away does not count
  EXPECT_EQ(recorder->elapsedMs(), 5000);
  const QString kept = recorder->keptPath();
  ASSERT_TRUE(QFile::exists(kept));
  recorder->appStateChanged(Qt::ApplicationActive);
  recorder->finish(true);
  // There is no settle() before this check. The recording was closed when the app was hidden, so
  // sending a kept take needs no camera and happens inside finish().
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, kept);
  EXPECT_EQ(sent[0].durationMs, 5000);
  EXPECT_TRUE(QFile::exists(kept));

  // A kept take that is deleted leaves nothing; one under a second is not kept at all.
  recorder->begin();
  settle();
  clock->advance(3000);
  recorder->appStateChanged(Qt::ApplicationSuspended);
  settle();
  const QString second = recorder->keptPath();
  // Leaving with a kept take counts as deleting it, and the file is gone by the time back()
  // returns.
  recorder->back();
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_FALSE(recorder->active());
  recorder->begin();
  settle();
  clock->advance(400);
  recorder->appStateChanged(Qt::ApplicationHidden);
  settle();
  EXPECT_FALSE(recorder->active());
  // The folder holds just the first take, which was handed over for sending. Neither the deleted
  // take nor the 400 ms one left a file.
  EXPECT_EQ(takes(), QStringList{QFileInfo(kept).fileName()});
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(VideoNoteRecorderTest, CameraRefusalsAndMissingPermissionsRecordNothing) {
  // Two codes count as a denial and any other failure as an unavailable camera. The last row has
  // no error code and fails because there is no lens in either direction.
  struct Case {
    QString code;
    bool front, back;
    QString snack;
  } cases[] = {{"CameraAccessDENIED", true, false, "videoNoteCameraDenied"},
               {"noPermission", true, false, "videoNoteCameraDenied"},
               {"busy", true, false, "videoNoteCameraUnavailable"},
               {"", false, false, "videoNoteCameraUnavailable"}};
  for (const Case& c : cases) {
    snacks.clear();
    camera->openErrorCode = c.code;
    camera->front = c.front;
    camera->back = c.back;
    recorder->begin();
    settle();
    EXPECT_FALSE(recorder->active());
    EXPECT_EQ(snacks, QStringList{c.snack}) << c.code.toStdString();
    // A camera that refused to open is closed all the same.
    EXPECT_EQ(camera->calls.back(), "close");
  }
  EXPECT_TRUE(takes().isEmpty());

  // Without the microphone the person is asked and the camera is never made.
  camera->openErrorCode.clear();
  camera->front = true;
  // Compared rather than expected to be zero, since the refusals above have already made cameras.
  // The error code is cleared and the front lens restored first, so the missing permission is the
  // one obstacle left.
  const int made = camera->made;
  permissions.granted = QStringList{"camera"};
  recorder->begin();
  EXPECT_FALSE(recorder->active());
  EXPECT_EQ(camera->made, made);
  EXPECT_TRUE(permissions.asked.contains("microphone"));
}

TEST_F(VideoNoteRecorderTest, SwitchingNeedsBothLensDirectionsAndTheRecorderCleansUpWhenItGoes) {
  recorder->begin();
  settle();
  EXPECT_FALSE(recorder->canSwitch());
  recorder->finish(false);
  settle();
  // Changed between recordings, so the next begin() finds both directions and offers the switch.
  camera->back = true;
  recorder->begin();
  settle();
  EXPECT_TRUE(recorder->canSwitch());
  recorder->switchCamera();
  settle();
  EXPECT_EQ(camera->calls.back(), "back");
  // The page goes while recording: the camera closes and its take is deleted.
  recorder.reset();
  EXPECT_EQ(camera->calls.back(), "close");
  EXPECT_TRUE(takes().isEmpty());
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(VideoNoteRecorderTest, ARecorderThatOutlivesTheAppsCameraKeeperClosesItsCameraItself) {
  // As at the app's end, when the scope's keeper goes before a chat page still open.
  auto keeper = std::make_unique<VideoNoteCameraThreads>();
  VideoNoteRecorder::Parts parts;
  parts.camera = [c = camera] { return std::make_unique<testing::FedVideoNoteCamera>(c); };
  parts.clock = clock;
  parts.permissions.permissions = &permissions;
  // Handed over as a raw pointer while the test keeps ownership, which lets the test destroy the
  // keeper at a moment of its choosing.
  parts.threads = keeper.get();
  recorder = std::make_unique<VideoNoteRecorder>(parts);
  recorder->begin();
  settle();
  ASSERT_TRUE(recorder->active());
  // The order is the point of the test: the keeper goes while the recording is running, and the
  // recorder after it. Swapped, the two lines would only repeat an ordinary close.
  keeper.reset();
  recorder.reset();
  EXPECT_EQ(camera->calls.back(), "close");
  EXPECT_TRUE(takes().isEmpty());
}

TEST_F(VideoNoteRecorderTest, ASlowCameraOpensAndStopsWhileTheEventLoopGoesOn) {
  // Shared by the test and the camera. The camera's opening and its stop wait at the gate until
  // the test calls let(), which makes the in-between stages observable.
  auto gate = std::make_shared<testing::HeldCamera::Gate>();
  VideoNoteRecorder::Parts parts;
  parts.camera = [c = camera, gate] { return std::make_unique<testing::HeldCamera>(c, gate); };
  parts.clock = clock;
  parts.permissions.permissions = &permissions;
  parts.send = [this](const VideoNoteTake& t) { sent.push_back(t); };
  recorder = std::make_unique<VideoNoteRecorder>(parts);
  // The connection made in SetUp went with the recorder replaced above, so snacks has to be
  // connected again.
  QObject::connect(recorder.get(), &VideoNoteRecorder::snack, [this](const QString& k) { snacks << k; });
  // Whether the event loop runs while the camera has not answered.
  auto loopRuns = [] {
    bool ran = false;
    // A zero timer fires only when events are processed, so ran turning true shows that the thread
    // is not blocked on the camera.
    QTimer::singleShot(0, [&] { ran = true; });
    return QmlHarness::waitFor([&] { return ran; });
  };

  recorder->begin();
  EXPECT_TRUE(recorder->active());
  EXPECT_EQ(recorder->stage(), VideoNoteStage::Opening);
  ASSERT_TRUE(gate->holding());
  EXPECT_TRUE(loopRuns());
  EXPECT_EQ(recorder->stage(), VideoNoteStage::Opening);
  gate->let();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return recorder->stage() == VideoNoteStage::Recording; }));

  clock->advance(2000);
  recorder->finish(true);
  EXPECT_EQ(recorder->stage(), VideoNoteStage::Finishing);
  EXPECT_TRUE(recorder->active());
  ASSERT_TRUE(gate->holding());
  EXPECT_TRUE(loopRuns());
  // The take is not handed over while the stop is held, since the file is not finished until the
  // camera has answered.
  EXPECT_TRUE(sent.empty());
  gate->let();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !sent.empty(); }));
  EXPECT_EQ(sent[0].durationMs, 2000);
  EXPECT_FALSE(recorder->active());
  QFile::remove(sent[0].path);

  // Given up while it opens: the recorder is free at once, and the camera is let go
  // once it has answered, with nothing recorded.
  recorder->begin();
  ASSERT_TRUE(gate->holding());
  recorder->back();
  EXPECT_FALSE(recorder->active());
  gate->let();
  settle();
  // Only the last three calls are compared, because the first recording left its own in the list.
  // The start is still there: giving up does not interrupt an opening under way, and the close
  // comes after it.
  EXPECT_EQ(camera->calls.mid(camera->calls.size() - 3), (QStringList{"open", "start", "close"}));
  EXPECT_TRUE(takes().isEmpty());
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(snacks.isEmpty());
}

}  // namespace
}  // namespace orlind::app
