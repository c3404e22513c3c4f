#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "chats/chat_test_support.h"
#include "voice/sound_server.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

using testing::FedCapture;
using testing::SoundServer;

TEST(VoiceProfileTest, TableAndTextFollowTheLinkAndTheEncoderSet) {
  struct Case {
    VoiceLink link;
    VoiceEncoders set;
    const char* text;
    const char* mime;
    const char* ext;
  };
  const Case cases[] = {
      {VoiceLink::Good, VoiceEncoders::Aac, "aacLc 32 kbit/s 16 kHz", "audio/mp4", "m4a"},
      {VoiceLink::Poor, VoiceEncoders::Aac, "aacLc 24 kbit/s 16 kHz", "audio/mp4", "m4a"},
      {VoiceLink::VeryWeak, VoiceEncoders::Aac, "aacLc 16 kbit/s 16 kHz", "audio/mp4", "m4a"},
      {VoiceLink::Good, VoiceEncoders::AacHigh, "aacLc 96 kbit/s 44 kHz", "audio/mp4", "m4a"},
      {VoiceLink::Good, VoiceEncoders::Opus, "opus 24 kbit/s 48 kHz", "audio/ogg", "ogg"},
      {VoiceLink::VeryWeak, VoiceEncoders::Opus, "opus 6 kbit/s 16 kHz", "audio/ogg", "ogg"},
      {VoiceLink::VeryPoor, VoiceEncoders::Engine, "engine Opus 6 kbit/s 16 kHz", "audio/webm", "webm"},
  };
  for (const Case& c : cases) {
    const VoiceProfile p = voiceProfileFor(c.link, c.set);
    EXPECT_EQ(p.text(), c.text);
    EXPECT_EQ(p.mimeType, c.mime);
    EXPECT_EQ(p.extension, c.ext);
  }
  // Equal profiles: the very weak and very poor AAC ones are the same.
  EXPECT_EQ(voiceProfileFor(VoiceLink::VeryWeak, VoiceEncoders::Aac),
            voiceProfileFor(VoiceLink::VeryPoor, VoiceEncoders::Aac));

  using L = LinkSpeed;
  EXPECT_EQ(voiceLinkFor(true, L::Fast, L::Fast), VoiceLink::VeryWeak);
  EXPECT_EQ(voiceLinkFor(false, L::Slow, L::VerySlow), VoiceLink::VeryPoor);
  EXPECT_EQ(voiceLinkFor(false, L::Fast, L::Slow), VoiceLink::Poor);
  EXPECT_EQ(voiceLinkFor(false, L::Unknown, L::Medium), VoiceLink::Good);
}

TEST(VoiceWaveformTest, BarsSpreadTheLevelsAndLevelsFollowDbfs) {
  EXPECT_EQ(waveformOf({}), std::vector<int>(64, 0));
  std::vector<double> ten;
  for (int i = 0; i < 10; ++i) ten.push_back((i + 1) / 10.0);
  const std::vector<int> bars = waveformOf(ten);
  ASSERT_EQ(bars.size(), 64u);
  // Each level fills six or seven consecutive bars, in order.
  std::map<int, int> runs;
  for (int b : bars) ++runs[b];
  ASSERT_EQ(runs.size(), 10u);
  for (auto [value, count] : runs) EXPECT_TRUE(count == 6 || count == 7) << value;
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
  EXPECT_EQ(bars.back(), 255);
  // More levels than bars: each bar is the loudest of its range.
  std::vector<double> many(640, 0.0);
  many[5] = 1.0;
  EXPECT_EQ(waveformOf(many)[0], 255);
  EXPECT_EQ(waveformOf(many)[1], 0);

  EXPECT_EQ(levelOfDbfs(-60), 0);
  EXPECT_EQ(levelOfDbfs(-200), 0);
  EXPECT_EQ(levelOfDbfs(0), 1);
  EXPECT_EQ(levelOfDbfs(12), 1);
  EXPECT_DOUBLE_EQ(levelOfDbfs(-30), 0.5);
  EXPECT_EQ(levelOfDbfs(std::nan("")), 0);
}

TEST(VoiceFileTest, CheckRefusesWhatCannotBeAVoiceNote) {
  QTemporaryDir dir;
  const QByteArray ogg = testing::oggOpusBytes();
  QByteArray longOgg = ogg;
  for (quint32 i = 3; i < 200; ++i) longOgg += testing::oggPage(QByteArray(300, char(i)), 0, i);
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* error;  // "" for accepted
  };
  const Case cases[] = {
      {"ok.ogg", ogg, ""},
      {"ok.wav", testing::wavBytes(100, 0.5), ""},
      {"ok.m4a", QByteArray("\0\0\0\x20" "ftypM4A ", 12) + QByteArray(40, 0), ""},
      {"empty.ogg", {}, "empty voice file"},
      {"text.ogg", "hello, this is not audio at all", "not an audio file"},
      {"cut.ogg", ogg.left(ogg.size() - 10), "truncated Ogg stream"},
      {"cut-header.ogg", ogg.left(30), "truncated Ogg stream"},
      {"head-only.ogg", ogg.left(47), "truncated Ogg stream"},
      {"not-opus.ogg", testing::oggPage(QByteArray("VorbisXX") + QByteArray(20, 0), 2, 0) + ogg, "not an Opus stream"},
      {"bad-page.ogg", ogg.left(47) + "XggS" + ogg.mid(51), "broken Ogg page"},
      {"nosamples.wav", testing::wavBytes(0, 0), "WAV without samples"},
      // Past the pages read from the start, only the tail is checked.
      {"long.ogg", longOgg, ""},
      {"long-cut.ogg", longOgg.left(longOgg.size() - 3), "truncated Ogg stream"},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(c.name);
    ASSERT_TRUE(testing::writeFile(path, c.bytes) || c.bytes.isEmpty());
    if (c.bytes.isEmpty()) testing::writeFile(path, {});
    const auto r = checkVoiceFile(path);
    if (*c.error == 0) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().toStdString();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().toStdString(), c.error) << c.name;
    }
  }
  EXPECT_EQ(checkVoiceFile(dir.filePath("missing.ogg")).error().toStdString(), "voice file missing");
  EXPECT_TRUE(isOpusFile(dir.filePath("ok.ogg")));
  EXPECT_FALSE(isOpusFile(dir.filePath("ok.wav")));
  EXPECT_FALSE(isOpusFile(dir.filePath("empty.ogg")));
}

TEST(VoiceFileTest, TheTakesFolderIsTheUsersOwn) {
  const QString folder = privateVoiceFolder("voice-test");
  ASSERT_FALSE(folder.isEmpty());
  const QFileInfo info(folder);
  EXPECT_TRUE(info.isDir());
  EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::WriteOther | QFile::ExeOther),
            QFileDevice::Permissions{});
  EXPECT_EQ(QFileInfo(info.path()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
            QFileDevice::Permissions{});
}

struct RecorderRig {
  QTemporaryDir dir;
  std::shared_ptr<FedCapture::Shared> capture = std::make_shared<FedCapture::Shared>();
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::shared_ptr<VoiceCodec> codec = std::make_shared<NoVoiceCodec>();
  bool busy = false;
  std::unique_ptr<RecordVoiceRecorder> recorder;
  std::vector<double> levels;

  explicit RecorderRig(QByteArray wav = testing::wavBytes(3000, 0.5)) {
    capture->wav = dir.filePath("fed.wav");
    testing::writeFile(capture->wav, wav);
    make();
  }
  void make() {
    recorder = std::make_unique<RecordVoiceRecorder>(
        [c = capture] { return std::make_unique<FedCapture>(c); }, codec,
        [this](std::function<void(bool)> answer) { answer(busy); }, nullptr, clock, dir.filePath("takes"));
    QDir().mkpath(dir.filePath("takes"));
    QObject::connect(recorder.get(), &VoiceRecorder::level, [this](double v) { levels.push_back(v); });
  }
  std::expected<void, VoiceError> start(VoiceLink link) {
    std::optional<std::expected<void, VoiceError>> got;
    recorder->start(link, [&](std::expected<void, VoiceError> r) { got = r; });
    return got.value_or(std::unexpected(VoiceError::failed("no answer")));
  }
  std::optional<VoiceTake> stop() {
    std::optional<VoiceTake> take;
    recorder->stop([&](std::expected<std::optional<VoiceTake>, QString> r) {
      if (r) take = *r;
    });
    return take;
  }
};

TEST(VoiceRecorderTest, AFedTakeHasItsDurationWaveformAndProfile) {
  RecorderRig rig;
  ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
  ASSERT_TRUE(rig.recorder->recording());
  EXPECT_EQ(rig.recorder->profile()->text(), "aacLc 32 kbit/s 16 kHz");
  EXPECT_TRUE(rig.capture->lastPath.startsWith(rig.dir.filePath("takes") + "/voice"));
  EXPECT_TRUE(rig.capture->lastPath.endsWith(".m4a"));
  rig.capture->current->pump(50);
  rig.clock->advance(2500);
  const auto take = rig.stop();
  ASSERT_TRUE(take);
  EXPECT_EQ(take->durationMs, 2500);
  EXPECT_EQ(take->mimeType, "audio/mp4");
  EXPECT_FALSE(take->silent);
  ASSERT_EQ(take->waveform.size(), 64u);
  EXPECT_GT(*std::min_element(take->waveform.begin(), take->waveform.end()), 200);  // a -6 dBFS tone
  EXPECT_EQ(rig.levels.size(), 50u);
  EXPECT_TRUE(QFileInfo(take->path).size() > 44);
  EXPECT_FALSE(rig.recorder->recording());
}

// Finishing the file takes the recorder time of its own: a 6 s take whose file is done
// 7 s after the stop is still 6 s long.
TEST(VoiceRecorderTest, TheDurationEndsAtTheStopNotWhenTheFileIsFinished) {
  RecorderRig rig(testing::wavBytes(6000, 0.5));
  rig.capture->stopLater = true;
  ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
  rig.capture->current->pump(120);
  rig.clock->advance(6000);
  std::optional<VoiceTake> take;
  rig.recorder->stop([&](std::expected<std::optional<VoiceTake>, QString> r) {
    if (r) take = *r;
  });
  rig.clock->advance(7000);
  ASSERT_TRUE(rig.capture->pendingStop);
  rig.capture->pendingStop();
  ASSERT_TRUE(take);
  EXPECT_EQ(take->durationMs, 6000);
}

// The note says what its file holds: a recorder that wrote less than the time it ran gives a
// note of the file's length, one without a level reader still gives the file's waveform, and
// a file of silence is a silent take though no level was told.
TEST(VoiceRecorderTest, TheTakeIsMeasuredFromItsFile) {
  struct Case {
    const char* name;
    double amplitude;
    bool meterless;
    int reports;
    int clockMs;
    int durationMs;
    bool silent;
  };
  const Case cases[] = {
      {"1.5 s in the file of 6 s recorded", 0.5, false, 30, 6000, 1500, false},
      {"a tone and no level reader", 0.5, true, 40, 2000, 2000, false},
      {"silence and no level reader", 0.0, true, 40, 2000, 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecorderRig rig(testing::wavBytes(6000, c.amplitude));
    rig.capture->meterless = c.meterless;
    ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
    rig.capture->current->pump(c.reports);
    rig.clock->advance(c.clockMs);
    const auto take = rig.stop();
    ASSERT_TRUE(take);
    EXPECT_NEAR(take->durationMs, c.durationMs, 20);
    EXPECT_EQ(take->silent, c.silent);
    ASSERT_EQ(take->waveform.size(), 64u);
    const int lowest = *std::min_element(take->waveform.begin(), take->waveform.end());
    const int highest = *std::max_element(take->waveform.begin(), take->waveform.end());
    if (c.silent) {
      EXPECT_EQ(highest, 0);
    } else {
      EXPECT_GT(lowest, 200);  // a -6 dBFS tone in every bar
    }
  }
}

TEST(VoiceRecorderTest, SilenceNeedsTwentyQuietReports) {
  for (int reports : {19, 20}) {
    RecorderRig rig(testing::wavBytes(3000, 0.00001));  // far below -50 dBFS
    ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
    rig.capture->current->pump(reports);
    rig.clock->advance(1000);
    const auto take = rig.stop();
    ASSERT_TRUE(take);
    EXPECT_EQ(take->silent, reports == 20) << reports;
  }
}

TEST(VoiceRecorderTest, RefusedProfilesFallBackAndOnlyTheLastFailureReachesTheCaller) {
  {
    // Very weak AAC equals very poor AAC, so the fallback is the good profile.
    RecorderRig rig;
    rig.capture->refusedBitRates = {16000};
    ASSERT_TRUE(rig.start(VoiceLink::VeryWeak).has_value());
    EXPECT_EQ(rig.recorder->profile()->bitRate, 32000);
  }
  {
    RecorderRig rig;
    rig.capture->refusedBitRates = {16000, 32000};
    const auto r = rig.start(VoiceLink::VeryWeak);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, VoiceErrorKind::Failed);
    EXPECT_EQ(r.error().message.toStdString(), "refused aacLc 32 kbit/s 16 kHz");
    EXPECT_FALSE(rig.recorder->recording());
  }
  {
    // The good profile itself refused: nothing else to try.
    RecorderRig rig;
    rig.capture->refusedBitRates = {32000};
    EXPECT_FALSE(rig.start(VoiceLink::Good).has_value());
    EXPECT_EQ(rig.capture->tried.size(), 1u);
  }
}

// A codec that could encode: the recorder then records WAV for it.
class EncodingCodec : public NoVoiceCodec {
 public:
  bool canEncode() const override { return true; }
};

TEST(VoiceRecorderTest, AnEngineRefusalFallsBackToThePlatformSetForGood) {
  RecorderRig rig;
  rig.codec = std::make_shared<EncodingCodec>();
  rig.capture->wavSupported = true;
  rig.capture->refusedBitRates = {256000};
  rig.make();
  ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
  ASSERT_EQ(rig.capture->tried.size(), 2u);
  EXPECT_TRUE(rig.capture->tried[0].engineBitRate.has_value());
  EXPECT_EQ(rig.recorder->profile()->text(), "aacLc 32 kbit/s 16 kHz");
  rig.stop();
  // The engine set is not tried again.
  rig.capture->tried.clear();
  ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
  EXPECT_EQ(rig.capture->tried.size(), 1u);
}

TEST(VoiceRecorderTest, AnEngineTakeThatTheCodecLeavesStaysWav) {
  RecorderRig rig;
  rig.codec = std::make_shared<EncodingCodec>();
  rig.capture->wavSupported = true;
  rig.make();
  ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
  EXPECT_TRUE(rig.capture->lastPath.endsWith(".wav"));
  rig.capture->current->pump(5);
  rig.clock->advance(800);
  const auto take = rig.stop();
  ASSERT_TRUE(take);
  EXPECT_EQ(take->mimeType, "audio/wav");
  EXPECT_TRUE(take->path.endsWith(".wav"));
}

TEST(VoiceRecorderTest, BusyAudioAndACancelDuringTheStartEndTheStart) {
  {
    RecorderRig rig;
    rig.busy = true;
    const auto r = rig.start(VoiceLink::Good);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, VoiceErrorKind::AudioBusyByCall);
    EXPECT_TRUE(rig.capture->tried.empty());
  }
  {
    RecorderRig rig;
    rig.capture->answerLater = true;
    std::optional<std::expected<void, VoiceError>> got;
    rig.recorder->start(VoiceLink::Good, [&](std::expected<void, VoiceError> r) { got = r; });
    ASSERT_FALSE(got);
    rig.recorder->cancel();
    std::exchange(rig.capture->pendingStart, nullptr)({});
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().kind, VoiceErrorKind::StartCancelled);
    EXPECT_EQ(got->error().message, "voice recording cancelled while starting");
    EXPECT_FALSE(rig.recorder->recording());
    EXPECT_TRUE(rig.capture->cancelled);
    EXPECT_FALSE(rig.stop().has_value());
  }
}

// No amplitude report at all for a second, from the start on, is told: a start that does not
// answer, a source that gives nothing, or one that stops giving. A capture without a level
// reader tells nothing by its silence once it records.
TEST(VoiceRecorderTest, NoSoundForASecondIsToldUntilSoundComes) {
  RecorderRig rig;
  std::vector<bool> told;
  QObject::connect(rig.recorder.get(), &VoiceRecorder::givesNothing,
                   [&](bool nothing) { told.push_back(nothing); });
  rig.capture->answerLater = true;
  std::optional<std::expected<void, VoiceError>> got;
  rig.recorder->start(VoiceLink::Good, [&](std::expected<void, VoiceError> r) { got = r; });
  rig.clock->advance(999);
  EXPECT_TRUE(told.empty());
  rig.clock->advance(1);
  EXPECT_EQ(told, std::vector<bool>{true});
  std::exchange(rig.capture->pendingStart, nullptr)({});
  ASSERT_TRUE(got && *got);
  rig.clock->advance(3000);
  EXPECT_EQ(told, std::vector<bool>{true}) << "the source gives nothing once recording either";
  rig.capture->current->pump(1);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  rig.clock->advance(600);
  rig.capture->current->pump(1);
  rig.clock->advance(999);
  EXPECT_EQ(told.size(), 2u) << "reports that keep coming keep it unsaid";
  rig.clock->advance(1);
  EXPECT_EQ(told, (std::vector<bool>{true, false, true})) << "a source that stops giving is told";
  rig.stop();
  EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
  rig.clock->advance(5000);
  EXPECT_EQ(told.size(), 4u) << "nothing is told after the take";

  RecorderRig meterless;
  meterless.capture->meterless = true;
  bool toldMeterless = false;
  QObject::connect(meterless.recorder.get(), &VoiceRecorder::givesNothing,
                   [&](bool n) { toldMeterless |= n; });
  ASSERT_TRUE(meterless.start(VoiceLink::Good).has_value());
  meterless.capture->current->pump(40);
  meterless.clock->advance(3000);
  EXPECT_FALSE(toldMeterless);
  meterless.recorder->cancel();
}

TEST(VoiceRecorderTest, InputThatIsNotAudioFailsTheStartWithItsReason) {
  RecorderRig rig("this is a text file, not a recording");
  const auto r = rig.start(VoiceLink::Good);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.toStdString(), "input is not audio");
}

TEST(VoiceSendTest, ATakeGoesOutAsAVoiceNoteWithItsWaveformAndDuration) {
  testing::DemoRepo demo;
  RecorderRig rig;
  ASSERT_TRUE(rig.start(VoiceLink::Good).has_value());
  rig.capture->current->pump(30);
  rig.clock->advance(1500);
  const auto take = rig.stop();
  ASSERT_TRUE(take);
  const auto sent = demo.ask<ChatMessage>([&](auto done) {
    sendVoiceTake(*demo.repo, demo.repo.get(), "p1", *take, std::nullopt, SendOptions{true, 10}, done);
  });
  ASSERT_TRUE(sent.has_value()) << sent.error().message.toStdString();
  const auto stored = demo.message("p1", sent->id);
  ASSERT_TRUE(stored && stored->attachment);
  EXPECT_EQ(stored->attachment->kind, AttachmentKind::Voice);
  EXPECT_EQ(stored->attachment->durationMs, 1500);
  EXPECT_EQ(stored->attachment->waveform, take->waveform);
  EXPECT_EQ(stored->attachment->mimeType, "audio/mp4");
  EXPECT_EQ(stored->attachment->fileName, QFileInfo(take->path).fileName());
  EXPECT_TRUE(stored->viewOnce.has_value());

  // A take without samples, or a file that is not audio, is refused and nothing is stored.
  const size_t before = demo.events.size();
  for (const QByteArray& bytes : {testing::wavBytes(0, 0), QByteArray(), QByteArray("plain text")}) {
    const QString path = rig.dir.filePath("bad.m4a");
    QFile::remove(path);
    testing::writeFile(path, bytes);
    VoiceTake bad = *take;
    bad.path = path;
    const auto r = demo.ask<ChatMessage>(
        [&](auto done) { sendVoiceTake(*demo.repo, demo.repo.get(), "p1", bad, std::nullopt, SendOptions{}, done); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, MessagingError::Kind::BadArgument);
  }
  EXPECT_EQ(demo.events.size(), before);
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// This desktop has no microphone permission to ask for: a computer without a microphone
// passes the permission step and is refused when the take starts, with a cause that reads
// as a missing device, never as a refused permission.
TEST(PlatformVoiceCaptureTest, NoMicrophoneIsAMissingDeviceNotARefusedPermission) {
  if (platformMicrophone()) GTEST_SKIP() << "this computer has a microphone";
  auto capture = makePlatformVoiceCapture();
  EXPECT_TRUE(capture->hasPermission());
  QTemporaryDir dir;
  std::optional<QString> answer;
  capture->start(voiceProfileFor(VoiceLink::Good, VoiceEncoders::Opus), dir.filePath("take.ogg"),
                 [&](QString error) { answer = error; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
  EXPECT_EQ(*answer, "no microphone");
}

// The microphone is looked for at every take: one that appears after a start that found
// none (a sound server started later) is recorded from on the next start, without a restart.
TEST(PlatformVoiceCaptureTest, AMicrophoneThatAppearsLaterIsFoundAtTheNextStart) {
  int looks = 0;
  std::optional<QAudioDevice> microphone;
  const MicrophoneLookup lookup = [&] {
    ++looks;
    return microphone;
  };
  QTemporaryDir dir;
  RecordVoiceRecorder recorder([lookup] { return makePlatformVoiceCapture(lookup); }, nullptr, nullptr, nullptr,
                               std::make_shared<ManualSimulationClock>(), dir.path());
  auto start = [&] {
    std::optional<std::expected<void, VoiceError>> got;
    recorder.start(VoiceLink::Good, [&](std::expected<void, VoiceError> r) { got = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
    return got.value_or(std::unexpected(VoiceError::failed("no answer")));
  };
  const auto first = start();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "no microphone");
  microphone = QAudioDevice();  // the sound server's default source, unknown to the media library
  const auto second = start();
  EXPECT_EQ(looks, 2);
  EXPECT_TRUE(second) << second.error().message.toStdString();
  EXPECT_TRUE(recorder.recording());
  recorder.cancel();
}

// The road of a person who starts the sound server after the app: the take that found no
// microphone is followed, without a restart, by one recorded from the server's source.
TEST(PlatformVoiceCaptureTest, ASoundServerStartedAfterTheAppIsRecordedFromWithoutARestart) {
  QTemporaryDir dir;
  SoundServer server(dir.path());
  // Every sound client of this program asks that address, where nothing answers yet.
  qputenv("PULSE_SERVER", server.address().toUtf8());
  auto capture = makePlatformVoiceCapture();
  const VoiceProfile profile = voiceProfileFor(VoiceLink::Good, VoiceEncoders::Opus);
  const QString path = dir.filePath("take." + profile.extension);
  std::optional<QString> first;
  capture->start(profile, path, [&](QString e) { first = e; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 10000));
  EXPECT_EQ(*first, "no microphone");

  ASSERT_TRUE(server.start()) << "pulseaudio, which scripts/setup installs";
  std::optional<QString> second;
  capture->start(profile, path, [&](QString e) { second = e; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 20000));
  ASSERT_EQ(*second, QString()) << second->toStdString();
  // The recorder says it records once its pipeline is asked to play; on a busy machine the
  // stream may reach the server a while later. The person speaks for two seconds from then:
  // the source is real time, and nothing tells of the sound taken until the file is finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.recordingStreams() > 0; }, 20000))
      << "the take never opened a stream on the sound server";
  QTest::qWait(2000);
  std::optional<std::expected<std::optional<QString>, QString>> stopped;
  capture->stop([&](auto r) { stopped = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.has_value(); }, 20000));
  ASSERT_TRUE(*stopped) << stopped->error().toStdString();
  ASSERT_TRUE(stopped->value());
  EXPECT_TRUE(isOpusFile(*stopped->value()));
  const auto checked = checkVoiceFile(*stopped->value());
  EXPECT_TRUE(checked) << checked.error().toStdString();
}

// The sound server lists the app's record streams: they go as soon as a take is sent or
// deleted, not when the app quits.
TEST(PlatformVoiceCaptureTest, TheMicrophoneIsLetGoWhenATakeEndsOrIsCancelled) {
  QTemporaryDir dir;
  SoundServer server(dir.path());
  qputenv("PULSE_SERVER", server.address().toUtf8());
  ASSERT_TRUE(server.start()) << "pulseaudio, which scripts/setup installs";
  auto clock = std::make_shared<ManualSimulationClock>();
  RecordVoiceRecorder recorder([] { return makePlatformVoiceCapture(); }, nullptr, nullptr, nullptr,
                               clock, dir.path());
  for (const bool send : {true, false}) {
    SCOPED_TRACE(send ? "sent" : "deleted");
    std::optional<std::expected<void, VoiceError>> started;
    recorder.start(VoiceLink::Good, [&](std::expected<void, VoiceError> r) { started = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, 20000));
    ASSERT_TRUE(*started) << started->error().message.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.recordingStreams() > 0; }, 20000))
        << "the take never opened a stream on the sound server";
    if (send) {
      std::optional<std::expected<std::optional<VoiceTake>, QString>> stopped;
      recorder.stop([&](auto r) { stopped = r; });
      ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.has_value(); }, 20000));
      ASSERT_TRUE(*stopped) << stopped->error().toStdString();
    } else {
      recorder.cancel();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.recordingStreams() == 0; }, 10000))
        << server.recordingStreams() << " record streams still open";
  }
}

}  // namespace
}  // namespace orlind::app
