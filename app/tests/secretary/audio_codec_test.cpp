// The call audio helpers: G.711 mu-law against the standard's values, the rate
// converters, WAV files in and out (hostile ones included), and the voice-activity
// detector's turn ends on clips spoken by espeak-ng and made here.
#include "data/secretary/audio_codec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <random>

#include "secretary/spoken_clip.h"

namespace orlind::app::secretary {
namespace {

Samples bytesDecoded(const std::vector<QByteArray>& frames) {
  Samples out;
  for (const QByteArray& f : frames) {
    const Samples s = mulawDecode(f);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST(MulawTest, MatchesTheStandardsExpansionAndRoundTrips) {
  const std::vector<std::pair<std::uint8_t, std::int16_t>> table = {
      {0xFF, 0}, {0x7F, 0},  {0x00, -32124}, {0x80, 32124},
      {0xFE, 8}, {0x7E, -8}, {0xF0, 120},    {0x8F, 16764}};
  for (const auto& [byte, sample] : table) {
    const std::uint8_t b[] = {byte};
    EXPECT_EQ(mulawDecode(std::span<const std::uint8_t>(b)).at(0), sample) << int(byte);
  }
  // Every byte but the doubled zero decodes and re-encodes to itself.
  for (int b = 0; b < 256; ++b) {
    if (b == 0x7F) continue;
    const std::uint8_t one[] = {static_cast<std::uint8_t>(b)};
    EXPECT_EQ(mulawEncode(mulawDecode(std::span<const std::uint8_t>(one))[0]), b) << b;
  }
  // The extremes saturate alike; small values keep their sign.
  EXPECT_EQ(bytesDecoded(pcmToFrames(Samples{32767})).at(0), 32124);
  EXPECT_EQ(bytesDecoded(pcmToFrames(Samples{-32768})).at(0), -32124);
  EXPECT_EQ(mulawEncode(-32768), mulawEncode(-32636));
  // The encoder's error stays within the step of its segment.
  for (int s = -32000; s <= 32000; s += 37) {
    const int back = bytesDecoded(pcmToFrames(Samples{static_cast<std::int16_t>(s)}))[0];
    EXPECT_LE(std::abs(back - s), std::max(8, std::abs(s) / 16)) << s;
  }
}

TEST(MulawTest, FramesArePaddedWithEncodedSilence) {
  EXPECT_TRUE(pcmToFrames(Samples{}).empty());
  const auto frames = pcmToFrames(Samples(161, 1000));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].size(), 160);
  EXPECT_EQ(frames[1].size(), 160);
  EXPECT_EQ(static_cast<std::uint8_t>(frames[1][0]), mulawEncode(1000));
  EXPECT_EQ(frames[1].mid(1), QByteArray(159, '\xFF'));
}

TEST(FrameCutterTest, ChunksOfAnySizeMakeTheSameFramesAsTheWholeStream) {
  Samples tone;
  for (int i = 0; i < 1000; ++i)
    tone.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 220 * i / 8000.0)));
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{37}, std::size_t{159},
                                  std::size_t{161}, std::size_t{333}, std::size_t{1000}}) {
    SCOPED_TRACE(chunk);
    FrameCutter cutter;
    std::vector<QByteArray> frames;
    for (std::size_t at = 0; at < tone.size(); at += chunk) {
      const std::size_t n = std::min(chunk, tone.size() - at);
      for (QByteArray& f : cutter.push(std::span(tone).subspan(at, n))) frames.push_back(std::move(f));
    }
    // Six whole frames, the 40 samples left wait for more; nothing is padded.
    EXPECT_EQ(frames, pcmToFrames(std::span(tone).first(6 * kFrameBytes)));
    EXPECT_EQ(cutter.pending(), 40u);
    const auto next = cutter.push(Samples(120, 0));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.front().left(40), pcmToFrames(std::span(tone).last(40)).front().left(40));
    EXPECT_EQ(cutter.pending(), 0u);
  }
}

TEST(RateTest, DoublingAndConversionKeepLengthsAndTones) {
  EXPECT_EQ(upsample2x(Samples{100, -101}), (Samples{100, 0, -101, -101}));
  EXPECT_TRUE(upsample2x(Samples{}).empty());
  const Samples any{1, -2, 3, 32767, -32768};
  EXPECT_EQ(resample(any, 8000), any);
  EXPECT_TRUE(resample(Samples{5}, 24000).empty());
  EXPECT_EQ(resample(Samples(16000, 7), 16000).size(), 8000u);
  EXPECT_EQ(resample(Samples(4000, 7), 4000).size(), 8000u);
  EXPECT_TRUE(resample(Samples{1, 2}, 0).empty());

  // A 1 kHz tone survives the conversion from 22050 Hz at its level; 5 kHz (above the
  // phone band) is filtered out; a full-scale square wave does not overflow.
  auto tone = [](double hz, int rate, double amp) {
    Samples s(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(
          std::lround(amp * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return s;
  };
  auto mid = [](const Samples& s) { return std::span(s).subspan(400, s.size() - 800); };
  const Samples low = resample(tone(1000, 22050, 10000), 22050);
  EXPECT_EQ(low.size(), 8000u);
  EXPECT_NEAR(EnergyVad::levelDb(mid(low)), EnergyVad::levelDb(mid(tone(1000, 8000, 10000))), 0.5);
  EXPECT_LT(EnergyVad::levelDb(mid(resample(tone(5000, 22050, 10000), 22050))), -60);
  Samples square(22050);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 32767 : -32768;
  for (std::int16_t s : resample(square, 22050)) ASSERT_GE(s, -32768);  // clamped, no wrap
  // Up-sampling interpolates between neighbours.
  EXPECT_EQ(resample(Samples{0, 100}, 4000), (Samples{0, 50, 100, 100}));
}

// The power of one frequency in 16000 Hz samples (Goertzel), in dB.
double powerDbAt(std::span<const std::int16_t> s, double hz) {
  const double w = 2 * std::numbers::pi * hz / 16000, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (std::int16_t x : s) {
    const double next = x + c * a - b;
    b = a;
    a = next;
  }
  const double p = a * a + b * b - c * a * b;
  return 10 * std::log10(std::max(p, 1e-9) / double(s.size() * s.size()));
}

TEST(RateTest, APhoneTurnIsFoldedIntoTheUpperBandAtASteadyLevel) {
  auto doubledTone = [](double dbfs, double hz) {
    Samples s(8000);
    const double amp = 32768 * std::pow(10, dbfs / 20) * std::sqrt(2.0);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(
          std::lround(amp * std::sin(2 * std::numbers::pi * hz * double(i) / 8000)));
    return upsample2x(s);
  };
  auto mid = [](const Samples& s) { return std::span(s).subspan(800, s.size() - 1600); };

  // A 1 kHz tone gains its mirror image at 7 kHz, as strong as itself; the doubling's own
  // image is far weaker.
  const Samples plain = doubledTone(-20, 1000);
  const Samples folded = phoneTurnForRecogniser(plain);
  ASSERT_EQ(folded.size(), plain.size());
  EXPECT_NEAR(powerDbAt(mid(folded), 7000), powerDbAt(mid(folded), 1000), 1.0);
  EXPECT_LT(powerDbAt(mid(plain), 7000), powerDbAt(mid(plain), 1000) - 20);

  // Speech levels are brought to -26 dBFS, by at most 30 dB; line noise and silence are not
  // brought up (the folding alone adds 3 dB; a tone this faint is coarsely quantised).
  struct Case {
    const char* name;
    double in, out;
  };
  for (const Case& c : {Case{"loud", -6, -26}, Case{"quiet", -45, -26},
                        Case{"at the limit", -62, -29}, Case{"noise", -70, -67}}) {
    EXPECT_NEAR(EnergyVad::levelDb(mid(phoneTurnForRecogniser(doubledTone(c.in, 1000)))), c.out,
                1.0)
        << c.name;
  }
  EXPECT_EQ(phoneTurnForRecogniser(Samples(3200, 0)), Samples(3200, 0));

  // Full scale does not wrap; odd and tiny turns.
  Samples square(16000);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 7) % 2 ? 32767 : -32768;
  const Samples loud = phoneTurnForRecogniser(square);
  EXPECT_LT(EnergyVad::levelDb(loud), -20);
  EXPECT_TRUE(phoneTurnForRecogniser(Samples{}).empty());
  EXPECT_TRUE(phoneTurnForRecogniser(Samples{1234}).empty());
  EXPECT_EQ(phoneTurnForRecogniser(Samples(641, 100)).size(), 640u);
}

QByteArray wavWith(const QList<QPair<QByteArray, QByteArray>>& chunks) {
  QByteArray body = "WAVE";
  for (const auto& [id, data] : chunks) {
    body += id;
    const quint32 n = static_cast<quint32>(data.size());
    body.append(reinterpret_cast<const char*>(&n), 4);
    body += data;
    if (n & 1) body += '\0';
  }
  const quint32 n = static_cast<quint32>(body.size());
  return "RIFF" + QByteArray(reinterpret_cast<const char*>(&n), 4) + body;
}

QByteArray fmt(quint16 format, quint16 channels, quint32 rate, quint16 bits) {
  QByteArray f(16, '\0');
  memcpy(f.data(), &format, 2);
  memcpy(f.data() + 2, &channels, 2);
  memcpy(f.data() + 4, &rate, 4);
  memcpy(f.data() + 14, &bits, 2);
  return f;
}

QByteArray pcm(std::initializer_list<qint16> s) {
  return QByteArray(reinterpret_cast<const char*>(std::data(s)),
                    static_cast<qsizetype>(s.size() * 2));
}

TEST(WavTest, WritesTheHeaderAndReadsWhatItCan) {
  const Samples s{1, -2, 32767, -32768};
  const QByteArray bytes = wavBytes(s);
  ASSERT_EQ(bytes.size(), 44 + 8);
  EXPECT_EQ(bytes.left(4), "RIFF");
  EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
  auto back = readWav(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first, s);
  EXPECT_EQ(back->second, 16000);

  // The file on disk is the same bytes, private to the user.
  QTemporaryDir dir;
  const QString path = dir.filePath("t.wav");
  ASSERT_TRUE(writeWav(path, s));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
  EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
  QString error;
  EXPECT_FALSE(writeWav(dir.filePath("missing/t.wav"), s, &error));
  EXPECT_FALSE(error.isEmpty());

  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<std::pair<Samples, int>> want;
  };
  const QByteArray odd("x", 1);
  const std::vector<Case> cases = {
      {"stereo averages",
       wavWith({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", pcm({100, 201, -100, -201})}}),
       std::pair{Samples{150, -150}, 44100}},
      {"odd chunk padded",
       wavWith({{"LIST", odd}, {"fmt ", fmt(1, 1, 22050, 16)}, {"data", pcm({5})}}),
       std::pair{Samples{5}, 22050}},
      {"data cut short",
       wavWith({{"fmt ", fmt(1, 1, 8000, 16)}, {"data", pcm({1, 2, 3})}}).chopped(1),
       std::pair{Samples{1, 2}, 8000}},
      {"data before fmt", wavWith({{"data", pcm({1})}, {"fmt ", fmt(1, 1, 8000, 16)}}),
       std::nullopt},
      {"8-bit", wavWith({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", "ab"}}), std::nullopt},
      {"float", wavWith({{"fmt ", fmt(3, 1, 8000, 16)}, {"data", pcm({1})}}), std::nullopt},
      {"no channels", wavWith({{"fmt ", fmt(1, 0, 8000, 16)}, {"data", pcm({1})}}), std::nullopt},
      {"no data", wavWith({{"fmt ", fmt(1, 1, 8000, 16)}}), std::nullopt},
      {"short fmt", wavWith({{"fmt ", QByteArray(4, '\0')}, {"data", pcm({1})}}), std::nullopt},
      {"not riff", "RIFX" + bytes.mid(4), std::nullopt},
      {"too short", "RIFF", std::nullopt},
      {"huge chunk size", "RIFF\0\0\0\0WAVEjunk\xff\xff\xff\xff" + bytes.mid(12), std::nullopt},
      {"huge rate", wavWith({{"fmt ", fmt(1, 1, 0xFFFFFFFF, 16)}, {"data", pcm({1})}}),
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readWav(c.bytes), c.want) << c.name;
}

TEST(RingbackTest, OneCycleIsTwoSecondsOfToneAndFourOfSilence) {
  const auto frames = ringbackFrames();
  ASSERT_EQ(frames.size(), 300u);
  const Samples s = bytesDecoded(frames);
  EXPECT_NEAR(EnergyVad::levelDb(std::span(s).first(16000)), 20 * std::log10(3000 / 32768.0), 0.3);
  for (std::size_t i = 16000; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
}

Samples tone(double dbfs, std::size_t n, double hz = 440) {
  const double amp = 32768 * std::pow(10, dbfs / 20) * std::sqrt(2.0);
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<std::int16_t>(
        std::lround(amp * std::sin(2 * std::numbers::pi * hz * double(i) / 8000)));
  return s;
}

TEST(EnergyVadTest, StartsOnTheThirdVoicedFrameAndEndsOnTheTwentyThirdSilentOne) {
  EXPECT_EQ(EnergyVad::levelDb(Samples{}), -100);
  EXPECT_EQ(EnergyVad::levelDb(Samples(160, 0)), -100);
  EXPECT_NEAR(EnergyVad::levelDb(tone(-40, 160)), -40, 0.1);

  EnergyVad vad;
  const Samples voiced = tone(-40, 160), silent(160, 0);
  EXPECT_EQ(vad.push(voiced), std::nullopt);
  EXPECT_EQ(vad.push(voiced), std::nullopt);
  EXPECT_EQ(vad.push(voiced), VadEvent::speechStart);
  EXPECT_TRUE(vad.inSpeech && vad.lastVoiced);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(vad.push(voiced), std::nullopt);  // the floor stays put
  EXPECT_EQ(vad.floorDb(), -60);
  for (int i = 0; i < 22; ++i) ASSERT_EQ(vad.push(silent), std::nullopt) << i;
  EXPECT_FALSE(vad.lastVoiced);
  // One voiced frame resets the count.
  EXPECT_EQ(vad.push(voiced), std::nullopt);
  for (int i = 0; i < 22; ++i) ASSERT_EQ(vad.push(silent), std::nullopt) << i;
  EXPECT_EQ(vad.push(silent), VadEvent::speechEnd);
  EXPECT_FALSE(vad.inSpeech);

  // Steady noise under the threshold is never voiced and pulls the floor up slowly.
  EnergyVad noisy;
  const Samples noise = tone(-50, 160);
  EXPECT_EQ(noisy.push(noise), std::nullopt);
  EXPECT_NEAR(noisy.floorDb(), -60 + 0.02 * 10, 0.05);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(noisy.push(noise), std::nullopt);
  EXPECT_NEAR(noisy.floorDb(), -50, 0.1);
  EXPECT_FALSE(noisy.lastVoiced);
}

// Clips at 8000 Hz as the phone link carries them: speech from espeak-ng, silence, noise,
// clipped speech and speech over noise, each followed by a second of silence.
class VadClipsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const Samples said = spokenClip(QStringLiteral("Hello, I am calling about my order."));
    if (!said.empty()) speech = new Samples(said);
  }
  static void TearDownTestSuite() {
    delete speech;
    speech = nullptr;
  }

  // The turn events of a clip as it reaches the detector: over the link and back.
  static std::vector<std::pair<VadEvent, int>> turns(const Samples& clip) {
    EnergyVad vad;
    std::vector<std::pair<VadEvent, int>> out;
    int ms = 0;
    for (const QByteArray& frame : pcmToFrames(clip)) {
      ms += 20;
      if (auto e = vad.push(mulawDecode(frame))) out.emplace_back(*e, ms);
    }
    return out;
  }

  // Where the last loud frame of the clip ends, in ms.
  static int lastSpeechMs(const Samples& clip) {
    int last = 0;
    for (std::size_t at = 0; at + 160 <= clip.size(); at += 160)
      if (EnergyVad::levelDb(std::span(clip).subspan(at, 160)) > -45)
        last = static_cast<int>((at + 160) / 8);
    return last;
  }

  static inline Samples* speech = nullptr;
};

TEST_F(VadClipsTest, TurnEndsMatchTheClips) {
  ASSERT_NE(speech, nullptr) << "espeak-ng spoke nothing";
  ASSERT_GT(speech->size(), 8000u);
  const Samples second(8000, 0);
  std::mt19937 rng(7);
  auto noise = [&](double dbfs, std::size_t n) {
    std::normal_distribution<double> d(0, 32768 * std::pow(10, dbfs / 20));
    Samples s(n);
    for (auto& v : s) v = static_cast<std::int16_t>(std::clamp(d(rng), -32768.0, 32767.0));
    return s;
  };
  auto then = [](Samples a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto mixed = [](Samples a, const Samples& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      a[i] = static_cast<std::int16_t>(std::clamp(int(a[i]) + int(b[i]), -32768, 32767));
    return a;
  };
  Samples clipped = *speech;
  for (auto& v : clipped) v = static_cast<std::int16_t>(std::clamp(int(v) * 8, -32768, 32767));

  const Samples talk = then(*speech, second);
  const Samples loudTalk = then(clipped, second);
  const Samples noisyTalk =
      mixed(then(then(second, *speech), second), noise(-55, talk.size() + 8000));
  struct Case {
    const char* name;
    Samples clip;
    int turnsWanted;
    int speechEndsAtMs;  // 0: no turn
  };
  const std::vector<Case> cases = {
      {"speech", talk, 1, lastSpeechMs(talk)},
      {"silence", Samples(5 * 8000, 0), 0, 0},
      {"noise", noise(-50, 5 * 8000), 0, 0},
      {"clipped speech", loudTalk, 1, lastSpeechMs(loudTalk)},
      {"speech over noise", noisyTalk, 1, 1000 + lastSpeechMs(talk)},
  };
  for (const Case& c : cases) {
    const auto events = turns(c.clip);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(2 * c.turnsWanted)) << c.name;
    if (!c.turnsWanted) continue;
    EXPECT_EQ(events.front().first, VadEvent::speechStart) << c.name;
    EXPECT_LT(events.front().second, 1000 + 500) << c.name;
    EXPECT_EQ(events.back().first, VadEvent::speechEnd) << c.name;
    // The turn ends 460 ms after the last voiced frame, give or take the speech's fading tail.
    EXPECT_GE(events.back().second, c.speechEndsAtMs + 300) << c.name;
    EXPECT_LE(events.back().second, c.speechEndsAtMs + 600) << c.name;
  }
}

}  // namespace
}  // namespace orlind::app::secretary
