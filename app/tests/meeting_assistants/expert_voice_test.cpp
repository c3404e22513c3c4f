// The experts' voice with the real speech synthesiser: an answer becomes audible speech of
// the right length, a female expert is heard in a higher voice, the newest answer replaces
// the one being spoken, nothing is heard after a stop, a language without a voice is not
// spoken; and the controller silences the voice when the card closes, the speaking expert
// leaves or the meeting ends.

#include "features/meetings/expert_voice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "data/voice/voice_speaker_espeak.h"
#include "harness/qt_harness.h"
#include "meeting_assistants/assistants_support.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::FakeCall;
using testing::FakeWire;
using testing::pump;

// Keeps what it is given to play instead of playing it.
class RecordingOut final : public ExpertAudioOut {
 public:
  struct Played {
    std::vector<std::int16_t> samples;
    int rate = 0;
    double seconds() const { return rate ? double(samples.size()) / rate : 0; }
  };
  std::vector<Played> played;
  int stops = 0;
  void play(std::vector<std::int16_t> samples, int rate) override {
    played.push_back({std::move(samples), rate});
  }
  void stop() override { ++stops; }
  void end() { emit finished(); }
};

double rms(const std::vector<std::int16_t>& s) {
  double sum = 0;
  for (std::int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// Sign changes per second: a higher voice changes sign more often.
double crossingsPerSecond(const RecordingOut::Played& p) {
  long n = 0;
  for (size_t i = 1; i < p.samples.size(); ++i) n += (p.samples[i - 1] < 0) != (p.samples[i] < 0);
  return p.seconds() > 0 ? n / p.seconds() : 0;
}

ExpertAnswer answerOf(const QString& text) {
  return ExpertAnswer{.name = "Tax", .emoji = "💰", .text = text, .sources = {}};
}

const QString kSentence = "The budget for next year can grow by five percent if we cut travel.";

struct ExpertVoiceTest : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<RecordingOut> out = std::make_shared<RecordingOut>();
  QStringList logs;
  std::unique_ptr<DeviceExpertVoice> voice;

  void SetUp() override {
    if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
    voice = std::make_unique<DeviceExpertVoice>(DeviceExpertVoice::Parts{
        .speaker = std::make_shared<EspeakVoiceSpeaker>(dir.filePath("audio"), nullptr),
        .voiceOf = [](const QString&) { return std::optional<QString>(); },
        .out = out,
        .log = [this](const QString& l) { logs << l; },
    });
  }
  bool synthesised(size_t count = 1) {
    return QmlHarness::waitFor([&] { return out->played.size() >= count; },
                               std::chrono::seconds(30));
  }
};

TEST_F(ExpertVoiceTest, AnAnswerIsHeardAsSpeechOfItsLengthAndLeavesNoFileBehind) {
  voice->speak(answerOf(kSentence), "en", "male");
  ASSERT_TRUE(synthesised());
  const auto& p = out->played[0];
  EXPECT_GT(p.rate, 8000);
  // Thirteen words take a few seconds to say.
  EXPECT_GT(p.seconds(), 2.0);
  EXPECT_LT(p.seconds(), 12.0);
  EXPECT_GT(rms(p.samples), 500.0) << "the audio is speech, not silence";
  EXPECT_TRUE(voice->busy()) << "playing until the output says it finished";
  EXPECT_TRUE(voice->speaking());
  out->end();
  EXPECT_FALSE(voice->busy());
  EXPECT_FALSE(voice->speaking());
  EXPECT_TRUE(QDir(dir.filePath("audio")).entryList(QDir::Files).isEmpty())
      << "the spoken words do not stay on disk";

  // A female expert speaks the same words in a higher voice.
  voice->speak(answerOf(kSentence), "en", "female");
  ASSERT_TRUE(synthesised(2));
  EXPECT_GT(crossingsPerSecond(out->played[1]), 1.15 * crossingsPerSecond(out->played[0]));
  // Another language is said in its own voice.
  voice->speak(answerOf("Der Haushalt kann im nächsten Jahr um fünf Prozent wachsen."), "de", "");
  ASSERT_TRUE(synthesised(3));
  EXPECT_GT(out->played[2].seconds(), 2.0);
}

TEST_F(ExpertVoiceTest, TheNewestAnswerReplacesTheOneBeingSpoken) {
  // The first is still being synthesised when the second comes: only the second is heard.
  voice->speak(answerOf(kSentence + " " + kSentence + " " + kSentence), "en", "");
  voice->speak(answerOf("Yes."), "en", "");
  ASSERT_TRUE(synthesised());
  // The long one was synthesised first and dropped: nothing else is under way.
  pump();
  ASSERT_EQ(out->played.size(), 1u);
  EXPECT_LT(out->played[0].seconds(), 2.0) << "the short answer, not the long one";

  // The first is playing when the second comes: it is stopped, then the second plays.
  const int stops = out->stops;
  voice->speak(answerOf(kSentence), "en", "");
  EXPECT_EQ(out->stops, stops + 1);
  ASSERT_TRUE(synthesised(2));
}

TEST_F(ExpertVoiceTest, NothingIsHeardAfterAStopOrInALanguageWithoutAVoice) {
  voice->speak(answerOf(kSentence), "en", "");
  voice->stop();
  ASSERT_TRUE(QmlHarness::waitFor([this] { return !voice->busy(); }, std::chrono::seconds(30)));
  pump();
  EXPECT_TRUE(out->played.empty());

  voice->speak(answerOf(kSentence), "xx-nope", "");
  ASSERT_TRUE(QmlHarness::waitFor([this] { return !voice->busy(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(out->played.empty());
  EXPECT_TRUE(logs.contains("experts: no voice for xx-nope"));

  // Empty answers say nothing, and stop what was said before.
  voice->speak(answerOf(kSentence), "en", "");
  ASSERT_TRUE(synthesised());
  const int stops = out->stops;
  voice->speak(answerOf("   "), "en", "");
  EXPECT_EQ(out->stops, stops + 1);
  EXPECT_FALSE(voice->busy());
}

// The output's own format when it takes no 16-bit mono: rate, channels and sample kind.
TEST(ExpertAudio, SamplesAreConvertedToTheOutputsFormat) {
  const std::vector<std::int16_t> ramp{0, 16384, -16384, 32767};
  QAudioFormat stereoFloat;
  stereoFloat.setSampleRate(16000);
  stereoFloat.setChannelCount(2);
  stereoFloat.setSampleFormat(QAudioFormat::Float);
  const QByteArray f = pcmForOutput(ramp, 8000, stereoFloat);
  ASSERT_EQ(f.size(), qsizetype(8 * 2 * sizeof(float))) << "twice the frames, two channels";
  const auto* v = reinterpret_cast<const float*>(f.constData());
  EXPECT_FLOAT_EQ(v[0], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 0.25f) << "half way between the first two samples";
  EXPECT_FLOAT_EQ(v[4], v[5]) << "the same sample in both channels";
  EXPECT_FLOAT_EQ(v[4], 0.5f);

  QAudioFormat mono16;
  mono16.setSampleRate(8000);
  mono16.setChannelCount(1);
  mono16.setSampleFormat(QAudioFormat::Int16);
  const QByteArray same = pcmForOutput(ramp, 8000, mono16);
  ASSERT_EQ(same.size(), qsizetype(ramp.size() * 2));
  EXPECT_EQ(reinterpret_cast<const qint16*>(same.constData())[2], -16384);
  // No format, no rate: nothing, and nothing written out of bounds.
  EXPECT_TRUE(pcmForOutput(ramp, 8000, QAudioFormat()).isEmpty());
  EXPECT_TRUE(pcmForOutput(ramp, 0, mono16).isEmpty());
  EXPECT_TRUE(pcmForOutput({}, 8000, mono16).isEmpty());
}

// The default output, whether or not this machine has one: a short sound ends with
// `finished`, and a stop before its end reports nothing.
TEST(ExpertAudio, TheSpeakerOutputEndsEachSound) {
  SpeakerAudioOut out;
  int finished = 0;
  QObject::connect(&out, &ExpertAudioOut::finished, [&] { ++finished; });
  std::vector<std::int16_t> beep(2205);
  for (size_t i = 0; i < beep.size(); ++i) beep[i] = (i / 25) % 2 ? 3000 : -3000;
  out.play(beep, 22050);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished == 1; }, std::chrono::seconds(10)));
  out.play(beep, 22050);
  out.stop();
  pump();
  out.play(beep, 22050);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return finished >= 2; }, std::chrono::seconds(10)));
  pump();
  EXPECT_EQ(finished, 2);
}

// While an answer is heard, the transcript's microphone hears silence of the same length.
TEST(ExpertAudio, TheOwnSpeechMicrophoneIsDeafWhileAnAnswerIsHeard) {
  auto feed = std::make_shared<PcmFeed>();
  bool heard = false;
  const auto mic = withoutExpertVoice(feed, [&] { return heard; });
  std::vector<std::vector<std::int16_t>> got;
  SpeechSubscription sub = mic->listen(
      [&](std::span<const std::int16_t> pcm) { got.emplace_back(pcm.begin(), pcm.end()); });
  const std::vector<std::int16_t> voice{100, -200, 300};
  feed->push(voice);
  heard = true;
  feed->push(voice);
  heard = false;
  feed->push(voice);
  pump();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], voice);
  EXPECT_EQ(got[1], std::vector<std::int16_t>(3, 0));
  EXPECT_EQ(got[2], voice);
  EXPECT_EQ(withoutExpertVoice(nullptr, [] { return false; }), nullptr);
}

// The controller with the real voice: a speaking event is heard; closing the card, the
// speaking expert leaving and the end of the meeting silence it.
TEST_F(ExpertVoiceTest, TheControllerSilencesTheVoiceWhenTheAnswerGoes) {
  FakeWire wire;
  FakeCall call;
  auto clock = std::make_shared<ManualSimulationClock>();
  std::shared_ptr<DeviceExpertVoice> shared(std::move(voice));
  DeviceExpertVoice* v = shared.get();
  MeetingAssistants a(MeetingAssistantsParts{
      .wire = &wire,
      .call = &call,
      .speech = nullptr,
      .voice = shared,
      .language = [] { return QStringLiteral("en"); },
      .clock = [clock] { return clock->now().toMSecsSinceEpoch(); },
      .botChat = [] { return std::optional<QString>("bot-mine"); },
      .nameOf = [](const QString&, const QString& user) { return user; },
      .timers = clock,
      .log = {},
  });
  call.enter("0aff", "g:team", "me", {"me", "ann"});
  a.addExpert("tax", {}, {}, {});
  pump();
  auto event = [](ExpertEventType type, const QString& role, const QString& text = {}) {
    auto e = std::make_shared<ExpertEvent>();
    e->meeting = "0aff";
    e->type = type;
    e->role = role;
    e->text = text;
    e->lang = "en";
    return e;
  };
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Joined, "tax"));
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Joined, "lawyer"));

  // Heard, then closed with its card.
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Speaking, "tax", kSentence));
  ASSERT_TRUE(synthesised());
  int stops = out->stops;
  a.closeAnswer();
  EXPECT_EQ(out->stops, stops + 1);
  EXPECT_FALSE(v->busy());

  // Another expert leaving leaves the answer heard; the speaking one leaving stops it.
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Speaking, "tax", "Short one."));
  ASSERT_TRUE(synthesised(2));
  stops = out->stops;
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Left, "lawyer"));
  EXPECT_EQ(out->stops, stops);
  a.dismissExpert("tax", {});
  EXPECT_EQ(out->stops, stops + 1);
  EXPECT_FALSE(v->busy());

  // An answer still being synthesised when the meeting ends is never heard.
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Joined, "pm"));
  wire.deliver("bot-mine", "bot-mine", event(ExpertEventType::Speaking, "pm", kSentence));
  call.leave();
  ASSERT_TRUE(QmlHarness::waitFor([v] { return !v->busy(); }, std::chrono::seconds(30)));
  pump();
  EXPECT_EQ(out->played.size(), 2u);
}

}  // namespace
}  // namespace orlind::app
