// The WAV reader against the chunk layouts of real and broken files, the
// resampler, and the writer's header.
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_support/bytes.h"

namespace orlind::audio::wav {
namespace {

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t claimed) {
  b.insert(b.end(), id, id + 4);
  put32(b, claimed);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}
Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes f;
  put16(f, tag);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * channels * 2);
  put16(f, static_cast<std::uint16_t>(channels * 2));
  put16(f, bits);
  return f;
}
Bytes riff(const std::function<void(Bytes&)>& chunks) {
  Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  chunks(b);
  return b;
}
Bytes samples_le(std::initializer_list<std::int16_t> v) {
  Bytes b;
  for (auto s : v) put16(b, static_cast<std::uint16_t>(s));
  return b;
}

TEST(WavRead, ChunkWalkAndMixdown) {
  // an odd-length chunk of another kind before "fmt ", stereo data with an unpaired sample
  const Bytes f = riff([](Bytes& b) {
    chunk(b, "LIST", Bytes{1, 2, 3}, 3);
    chunk(b, "fmt ", fmt(1, 2, 44100, 16), 16);
    chunk(b, "data", samples_le({100, 201, -100, -201, 32767, 32767, 5}), 14);
  });
  auto pcm = read(f);
  ASSERT_TRUE(pcm) << pcm.error().display();
  EXPECT_EQ(pcm->sample_rate, 44100u);
  EXPECT_EQ(pcm->samples, (std::vector<std::int16_t>{150, -150, 32767}));

  // a data chunk that claims more than the file holds, with a trailing odd byte
  Bytes cut = riff([](Bytes& b) {
    chunk(b, "fmt ", fmt(65534, 1, 16000, 16), 16);
    chunk(b, "data", samples_le({1, 2, 3}), 1000);
  });
  cut.push_back(9);
  pcm = read(cut);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->samples, (std::vector<std::int16_t>{1, 2, 3}));
}

TEST(WavRead, RefusesWhatItCannotEncode) {
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"not RIFF", test_support::bytes_of("RIFX0000WAVEfmt "), "WAV: not a RIFF/WAVE file"},
      {"short", test_support::bytes_of("RIFF"), "WAV: not a RIFF/WAVE file"},
      {"no data", riff([](Bytes& b) { chunk(b, "fmt ", fmt(1, 1, 16000, 16), 16); }),
       "WAV: no data chunk"},
      {"chunk past the end",
       riff([](Bytes& b) { chunk(b, "fmt ", fmt(1, 1, 16000, 16), 0xFFFFFFF0); }),
       "WAV: no data chunk"},
      {"data first", riff([](Bytes& b) {
         chunk(b, "data", Bytes{0, 0}, 2);
       }),
       "WAV: data before fmt"},
      {"short fmt", riff([](Bytes& b) {
         chunk(b, "fmt ", Bytes(14, 1), 14);
         chunk(b, "data", Bytes{0, 0}, 2);
       }),
       "WAV: data before fmt"},
      {"8-bit", riff([](Bytes& b) {
         chunk(b, "fmt ", fmt(1, 1, 16000, 8), 16);
         chunk(b, "data", Bytes{0, 0}, 2);
       }),
       "WAV: only 16-bit PCM, mono or stereo"},
      {"float", riff([](Bytes& b) {
         chunk(b, "fmt ", fmt(3, 1, 16000, 16), 16);
         chunk(b, "data", Bytes{0, 0}, 2);
       }),
       "WAV: only 16-bit PCM, mono or stereo"},
      {"six channels", riff([](Bytes& b) {
         chunk(b, "fmt ", fmt(1, 6, 16000, 16), 16);
         chunk(b, "data", Bytes{0, 0}, 2);
       }),
       "WAV: only 16-bit PCM, mono or stereo"},
      {"rate 0", riff([](Bytes& b) {
         chunk(b, "fmt ", fmt(1, 1, 0, 16), 16);
         chunk(b, "data", Bytes{0, 0}, 2);
       }),
       "WAV: sample rate 0 is too low"},
      {"rate 1", riff([](Bytes& b) {
         chunk(b, "fmt ", fmt(1, 1, 1, 16), 16);
         chunk(b, "data", Bytes(2000, 0), 2000);
       }),
       "WAV: sample rate 1 is too low"},
  };
  for (const auto& c : cases) {
    auto r = read(c.file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), std::string("invalid audio: ") + c.error) << c.name;
  }
}

TEST(Resample, LengthAndLevelSurvive) {
  std::vector<std::int16_t> dc(44100, 1000);
  auto out = resample_to_16k(dc, 44100);
  EXPECT_EQ(out.size(), 16000u);
  EXPECT_EQ(out[8000], 1000);
  std::vector<std::int16_t> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(20000 * std::sin(2 * M_PI * 300 * i / 48000.0));
  out = resample_to_16k(tone, 48000);
  ASSERT_EQ(out.size(), 16000u);
  for (std::size_t k = 100; k < 15900; k += 777) {
    EXPECT_NEAR(out[k], 20000 * std::sin(2 * M_PI * 300 * k / 16000.0), 300) << k;
  }
  std::vector<std::int16_t> loud(24000, 32767);
  for (auto v : resample_to_16k(loud, 24000)) ASSERT_LE(v, 32767);
  EXPECT_TRUE(resample_to_16k({}, 44100).empty());
}

// The conversion written out sample by sample, without the table of phases.
std::vector<std::int16_t> reference_resample(const std::vector<std::int16_t>& in,
                                             std::uint32_t rate) {
  const double r = 16000.0 / rate, c = std::min(1.0, r) * 0.95;
  std::vector<std::int16_t> out;
  const auto n = static_cast<std::size_t>(std::round(in.size() * r));
  for (std::size_t k = 0; k < n; ++k) {
    const double t = k / r;
    double sum = 0, weight = 0;
    for (long j = static_cast<long>(std::floor(t)) - 15; j <= static_cast<long>(std::floor(t)) + 16;
         ++j) {
      if (j < 0 || j >= static_cast<long>(in.size())) continue;
      const double x = t - j;
      const double s = std::abs(x) < 1e-9 ? 1.0 : std::sin(c * M_PI * x) / (c * M_PI * x);
      const double w = 0.5 + 0.5 * std::cos(M_PI * x / 16);
      sum += in[static_cast<std::size_t>(j)] * s * w;
      weight += s * w;
    }
    out.push_back(static_cast<std::int16_t>(
        std::clamp(std::round(sum / std::max(weight, 1e-9)), -32768.0, 32767.0)));
  }
  return out;
}

TEST(Resample, MatchesTheDirectFormula) {
  for (std::uint32_t rate : {44100u, 48000u, 22050u, 44101u, 11025u}) {
    std::vector<std::int16_t> in(rate / 5);
    std::uint32_t noise = rate;
    for (auto& v : in) {
      noise = noise * 1664525u + 1013904223u;
      v = static_cast<std::int16_t>(noise >> 16);
    }
    const auto got = resample_to_16k(in, rate);
    const auto want = reference_resample(in, rate);
    ASSERT_EQ(got.size(), want.size()) << rate;
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_NEAR(got[k], want[k], 1) << rate << " at " << k;  // rounding of a last bit at most
    }
  }
}

TEST(WavWrite, HeaderOfMonoPcm) {
  const std::int16_t samples[] = {1, -2};
  const Bytes f = write(samples, 16000);
  EXPECT_EQ(test_support::hex(f),
            "52494646"
            "28000000"
            "57415645"
            "666d7420"
            "10000000"
            "0100"
            "0100"
            "803e0000"
            "007d0000"
            "0200"
            "1000"
            "64617461"
            "04000000"
            "0100"
            "feff");
  auto back = read(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->samples, (std::vector<std::int16_t>{1, -2}));
}

}  // namespace
}  // namespace orlind::audio::wav
