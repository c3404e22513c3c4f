// Files we write against independent readers, and files other writers made
// against our reader. Each test skips when its tool is not installed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "audio/voice.h"
#include "audio/wav.h"
#include "test_support/temp_dir.h"

namespace orlind::audio {
namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct ToolRun {
  // The raw wait status from pclose: 0 is a normal exit with code 0, and any other exit code has
  // to be taken out with WEXITSTATUS. It stays -1 if the command could not be started.
  int status;
  std::string output;
};

ToolRun run(const std::string& command) {
  ToolRun r{-1, {}};
  // Stderr is merged into the output because the tests search it for warnings and errors.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
  // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe while
  // pclose waits for it.
  r.status = ::pclose(p);
  return r;
}

void save(const std::filesystem::path& path, const Bytes& bytes) {
  // Opening truncates, so a test can reuse one path for several notes without old bytes left at
  // the end.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::int16_t> speechlike(std::size_t n, std::uint32_t rate) {
  std::vector<std::int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // A 180 Hz tone whose loudness swings between 0.2 and 1.0 three times a second, plus a weaker
    // 1200 Hz tone. The peak is at most 6000 + 2000, well inside 16 bits.
    v[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 180 * t) *
                                         (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                                     2000 * std::sin(2 * M_PI * 1200 * t));
  }
  return v;
}

voice::EncodedNote encode(std::size_t samples, std::uint32_t rate, std::uint32_t bitrate,
                          Container c) {
  auto enc = opus::Encoder::create(opus::speech_config(rate, bitrate));
  EXPECT_TRUE(enc);
  // The encoder is moved into the note, and finish consumes the note in turn, so neither can be
  // used again. The samples go in as one block of any length, including none.
  voice::VoiceNoteEncoder note(std::move(*enc), c);
  EXPECT_TRUE(note.push_samples(speechlike(samples, rate)));
  auto done = std::move(note).finish();
  EXPECT_TRUE(done);
  return std::move(*done);
}

// "Playback length: 0m:03.021s" as milliseconds.
long playback_ms(const std::string& text) {
  // No match gives -1, which fails the caller's comparison instead of passing for a short note.
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(Playback length: (\d+)m:(\d+)\.(\d+)s)")))
    return -1;
  // "0m:03.021s" becomes 0 + 3000 + 21 = 3021. The fraction is taken as whole milliseconds, which
  // relies on the tools printing three digits.
  return std::stol(m[1]) * 60000 + std::stol(m[2]) * 1000 + std::stol(m[3]);
}

TEST(Interop, OggNotesPassOpusinfoAndOgginfo) {
  if (!have("opusinfo") || !have("ogginfo")) GTEST_SKIP() << "opusinfo or ogginfo not installed";
  test_support::TempDir dir;
  struct Case {
    // The non-empty lengths leave a partly filled last frame, so the tools print the right time
    // only if the end is trimmed: 48336 is 75 frames of 640 plus 336. The last case is an empty
    // note.
    std::size_t samples;
    std::uint32_t rate, bitrate;
  } cases[] = {{16000 * 3 + 336, 16000, 16000},
               {8000 * 2 + 5, 8000, 6000},
               {48000 * 5 + 1, 48000, 64000},
               {0, 16000, 16000}};
  for (const auto& c : cases) {
    const auto note = encode(c.samples, c.rate, c.bitrate, Container::Ogg);
    const auto path = dir.file("note.opus");
    save(path, note.bytes);
    // Integer division truncates as the tools do: 48336 samples at 16 kHz give 3021 ms, 16005 at 8
    // kHz give 2000.
    const long want = static_cast<long>(c.samples * 1000 / c.rate);
    for (const char* tool : {"opusinfo", "ogginfo"}) {
      const ToolRun r = run(std::string(tool) + " '" + path.string() + "'");
      EXPECT_EQ(r.status, 0) << tool << "\n" << r.output;
      // The text is searched as well as the status, so that a complaint fails the test even when
      // the tool exits with 0.
      EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << tool << "\n" << r.output;
      EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << tool << "\n" << r.output;
      // the tools print the length truncated from a float: within a millisecond
      if (want) {
        EXPECT_NEAR(playback_ms(r.output), want, 1) << tool << "\n" << r.output;
      }
    }
  }
}

TEST(Interop, WebmNotesPassMkvinfo) {
  if (!have("mkvinfo")) GTEST_SKIP() << "mkvinfo not installed";
  test_support::TempDir dir;
  // 80077 samples are 125 frames of 640 plus 77, so the last frame is mostly padding.
  for (std::size_t samples : {std::size_t{16000 * 5 + 77}, std::size_t{0}}) {
    const auto note = encode(samples, 16000, 16000, Container::WebM);
    const auto path = dir.file("note.webm");
    save(path, note.bytes);
    const ToolRun r = run("mkvinfo -v '" + path.string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    // The first letter is left out to match both "Error" and "error".
    EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("arning"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Codec ID: A_OPUS"), std::string::npos) << r.output;
    // An empty note has no audio to trim, so the padding element is expected only when samples
    // were pushed.
    if (samples) {
      EXPECT_NE(r.output.find("Discard padding"), std::string::npos) << r.output;
    }
  }
}

TEST(Interop, OtherWritersFilesDemuxSampleExact) {
  if (!have("opusenc")) GTEST_SKIP() << "opusenc not installed";
  test_support::TempDir dir;
  // The extra 123 samples keep the length off a frame boundary, so the count comes out right only
  // if both the pre-skip and the end trim are applied. At 48 kHz, input samples and Opus's own
  // count are the same unit.
  const std::size_t samples = 48000 * 3 + 123;
  save(dir.file("in.wav"), wav::write(speechlike(samples, 48000), 48000));
  const ToolRun enc = run("opusenc --quiet '" + dir.file("in.wav").string() + "' '" +
                          dir.file("x.opus").string() + "'");
  ASSERT_EQ(enc.status, 0) << enc.output;
  auto ogg = voice::demux(load(dir.file("x.opus")));
  ASSERT_TRUE(ogg) << ogg.error().display();
  EXPECT_EQ(ogg->first, Container::Ogg);
  EXPECT_EQ(ogg->second.samples, samples);

  // The Ogg half has already been checked at this point; only the WebM half is skipped.
  if (!have("mkvmerge")) GTEST_SKIP() << "mkvmerge not installed";
  const ToolRun mux = run("mkvmerge -q -w -o '" + dir.file("x.webm").string() + "' '" +
                          dir.file("x.opus").string() + "'");
  ASSERT_LE(WEXITSTATUS(mux.status), 1) << mux.output;  // 1: warnings only
  auto webm = voice::demux(load(dir.file("x.webm")));
  ASSERT_TRUE(webm) << webm.error().display();
  EXPECT_EQ(webm->first, Container::WebM);
  EXPECT_EQ(webm->second.samples, samples);
  EXPECT_EQ(webm->second.head.pre_skip, ogg->second.head.pre_skip);
  // mkvmerge repackages without encoding again, so the packets must match the Ogg file's byte for
  // byte.
  EXPECT_EQ(webm->second.packets, ogg->second.packets);
}

}  // namespace
}  // namespace orlind::audio
