// Encoding a 60-second WAV into an Ogg Opus voice note: our whole path (read the
// file, mix and resample as the WAV conversion does, encode, mux, write) beside
// the `opusenc` tool on the same file at the same bit rate, frame length and
// complexity, run as a subprocess per iteration. Both by wall time, since the
// tool's work is another process's CPU time. The ratios printed at the end are
// each baseline's time over ours (above 1: we are faster). The tool resamples
// every input to 48 kHz and encodes there; we encode 16 kHz input as it is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/voice.h"
#include "audio/wav.h"
#include "run_reported.h"
#include "test_support/temp_dir.h"

namespace {

using namespace orlind::audio;

const std::filesystem::path& folder() {
  static const orlind::test_support::TempDir dir("orlind-bench-voice");
  return dir.path();
}

// A 60 s speech-like signal: a voiced tone with a syllable envelope and noise.
std::filesystem::path wav_of(std::uint32_t rate) {
  const auto path = folder() / ("in-" + std::to_string(rate) + ".wav");
  if (std::filesystem::exists(path)) return path;
  std::vector<std::int16_t> s(static_cast<std::size_t>(rate) * 60);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    noise = noise * 1664525u + 1013904223u;
    const double v = (7000 * std::sin(2 * M_PI * 140 * t) + 2500 * std::sin(2 * M_PI * 1100 * t)) *
                         (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) +
                     500.0 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
    s[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  const Bytes f = wav::write(s, rate);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return path;
}

constexpr std::uint32_t kBitrate = 16000;

void BM_OurEncode(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto in = wav_of(rate);
  const auto out = folder() / "ours.opus";
  for (auto _ : state) {
    std::ifstream file(in, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(file)), {});
    auto pcm = wav::read(bytes);
    std::uint32_t at = pcm->sample_rate;
    std::vector<std::int16_t> samples = std::move(pcm->samples);
    if (at != 8000 && at != 12000 && at != 16000) {
      samples = wav::resample_to_16k(samples, at);
      at = 16000;
    }
    auto enc = opus::Encoder::create(opus::speech_config(at, kBitrate));
    voice::VoiceNoteEncoder note(std::move(*enc), Container::Ogg);
    if (!note.push_samples(samples)) state.SkipWithError("encode failed");
    auto done = std::move(note).finish();
    if (!done) state.SkipWithError("finish failed");
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(done->bytes.data()),
               static_cast<std::streamsize>(done->bytes.size()));
    benchmark::DoNotOptimize(done->bytes.data());
  }
}
BENCHMARK(BM_OurEncode)->Arg(16000)->Arg(48000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The tool tuned as our notes are (speech, constrained VBR, 40 ms, complexity 10),
// and left to its own choices, where at 16 kbit/s it picks its cheaper music mode.
void run_opusenc(benchmark::State& state, const std::string& tuning) {
  if (std::system("command -v opusenc >/dev/null 2>&1") != 0) {
    state.SkipWithError("opusenc not installed");
    return;
  }
  const auto in = wav_of(static_cast<std::uint32_t>(state.range(0)));
  const std::string command = "opusenc --quiet " + tuning + " --bitrate " +
                              std::to_string(kBitrate / 1000) + " --framesize 40 --comp 10 '" +
                              in.string() + "' '" + (folder() / "tool.opus").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("opusenc failed");
  }
}
void BM_Opusenc(benchmark::State& state) {
  run_opusenc(state, "--speech --cvbr");
}
void BM_OpusencDefault(benchmark::State& state) {
  run_opusenc(state, "");
}
BENCHMARK(BM_Opusenc)->Arg(16000)->Arg(48000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusencDefault)->Arg(16000)->Arg(48000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints, per input rate, each baseline's wall time over ours.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With repetitions the median row stands for the runs; it comes after them.
      const bool median_row = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median_row) continue;
      const std::string name = run.run_name.str();
      const auto slash = name.find('/');
      times_[name.substr(slash + 1)][name.substr(0, slash)] =
          run.GetAdjustedRealTime() / (median_row ? 1.0 : static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [arg, by_name] : times_) {
      const auto ours = by_name.find("BM_OurEncode");
      if (ours == by_name.end() || ours->second <= 0) continue;
      for (const auto& [name, t] : by_name) {
        if (name == "BM_OurEncode") continue;
        GetOutputStream() << arg << ": " << name << " / BM_OurEncode = " << t / ours->second
                          << " (wall time)\n";
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
