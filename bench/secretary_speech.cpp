// The phone secretary's speech on this machine, as real-time factors (seconds of work per
// second of audio; below 1 keeps up with a call), medians over runs:
//  - recognising a caller's turn of 2, 5 and 10 s that came over the phone (G.711, doubled
//    to 16 kHz): the file recogniser's whole path (band folding, the turn's WAV file, the
//    transcriber), beside the baseline of the same speech recognised as a full-band voice
//    note;
//  - synthesising a short, a medium and a long line into 8 kHz call audio (the voice's
//    whole path: the speaker's WAV, reading it, resampling), beside the baseline of the
//    speaker alone.
// The ratios printed at the end are each path's factor over its baseline's.
// The time from the end of a caller's turn to the first reply frame needs the call engine:
// see `turnEndToFirstReplyFrame`.

#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>

#include "ai/secretary/call_recognizer.h"
#include "ai/secretary/call_voice.h"
#include "core/shared_preferences.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "run_reported.h"

namespace {

using namespace orlind::app;
using namespace orlind::app::secretary;

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

std::shared_ptr<SharedPreferences> prefs() {
  static const auto p = [] {
    SharedPreferences::resetForTests();
    return SharedPreferences::open(
        std::make_unique<QSettings>(folder().filePath("p.ini"), QSettings::IniFormat));
  }();
  return p;
}

const QStringList kLines = {
    "hello i would like to speak with anna about the meeting tomorrow",
    "please tell her that the delivery will arrive on monday morning",
    "this is john calling from the bank about your account",
    "can you ask him to call me back as soon as possible",
};

// A caller's speech of `seconds` at the synthesiser's rate (the lines in turn, with short
// pauses), spoken by the Klatt voice the recognition tests use; empty without espeak-ng.
std::pair<Samples, int> callerSpeech(int seconds) {
  static std::map<int, std::pair<Samples, int>> made;
  if (auto it = made.find(seconds); it != made.end()) return it->second;
  if (!EspeakVoiceSpeaker::available()) return {};
  // The app's speaker starts the synthesiser; its file gives the rate.
  EspeakVoiceSpeaker speaker(folder().filePath("rate"), prefs());
  QFile f(speaker.speak("a", "en").value_or(QString()));
  const auto wav = f.open(QIODevice::ReadOnly) ? readWav(f.readAll()) : std::nullopt;
  if (!wav || espeak_SetVoiceByName("English (America)+klatt") != EE_OK) return {};
  const int rate = wav->second;
  struct Sink {
    static int collect(short* pcm, int n, espeak_EVENT* e) {
      auto* out = e ? static_cast<Samples*>(e->user_data) : nullptr;
      if (out && pcm && n > 0) out->insert(out->end(), pcm, pcm + n);
      return 0;
    }
  };
  Samples out;
  const std::size_t want = static_cast<std::size_t>(seconds) * rate;
  espeak_SetSynthCallback(&Sink::collect);
  for (int i = 0; out.size() < want; ++i) {
    const QByteArray utf8 = kLines[i % kLines.size()].toUtf8();
    espeak_Synth(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                 espeakCHARS_UTF8, nullptr, &out);
    espeak_Synchronize();
    out.insert(out.end(), static_cast<std::size_t>(rate) * 3 / 10, 0);
  }
  espeak_SetSynthCallback(nullptr);
  out.resize(want);
  return made[seconds] = {out, rate};
}

Samples overThePhone(const Samples& speech, int rate) {
  QByteArray link;
  for (const QByteArray& frame : pcmToFrames(resample(speech, rate))) link += frame;
  return upsample2x(mulawDecode(link));
}

void report(benchmark::State& state, double workSeconds, double audioSeconds) {
  state.SetIterationTime(workSeconds);
  state.counters["rtf"] = workSeconds / audioSeconds;
}

void BM_RecognisePhoneTurn(benchmark::State& state) {
  const auto [speech, rate] = callerSpeech(static_cast<int>(state.range(0)));
  auto transcriber = std::make_shared<SphinxVoiceTranscriber>();
  if (speech.empty() || !transcriber->supports("en")) return state.SkipWithError("no speech here");
  const Samples turn = overThePhone(speech, rate);
  FileTurnRecognizer ears(transcriber, folder().filePath("turns"));
  if (!ears.start("en")) return state.SkipWithError("the recogniser does not start");
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    for (std::size_t at = 0; at < turn.size(); at += 320)
      ears.feed(std::span(turn).subspan(at, std::min<std::size_t>(320, turn.size() - at)));
    benchmark::DoNotOptimize(ears.endTurn());
    report(state, t.nsecsElapsed() / 1e9, double(turn.size()) / kRecogniserRate);
  }
}

// The baseline: the same speech as a full-band voice note, at the synthesiser's rate.
void BM_RecogniseWidebandNote(benchmark::State& state) {
  const auto [speech, rate] = callerSpeech(static_cast<int>(state.range(0)));
  SphinxVoiceTranscriber transcriber;
  if (speech.empty() || !transcriber.supports("en")) return state.SkipWithError("no speech here");
  QByteArray wav = wavBytes(speech);
  const auto r = static_cast<quint32>(rate), bytes = static_cast<quint32>(rate) * 2;
  memcpy(wav.data() + 24, &r, 4);
  memcpy(wav.data() + 28, &bytes, 4);
  const QString path = folder().filePath("note.wav");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size())
    return state.SkipWithError("no file");
  f.close();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    benchmark::DoNotOptimize(transcriber.transcribe(path, "en"));
    report(state, t.nsecsElapsed() / 1e9, double(speech.size()) / rate);
  }
}

const QString kSpoken[] = {
    "Hello, who is calling?",
    "I'll pass this on. Briefly, is there anything else to add?",
    "Thank you for calling. Anna is not available right now, but I can take a message and she "
    "will call you back as soon as she can. Please tell me your name and what it is about.",
};

void BM_SpeakPhoneLine(benchmark::State& state) {
  if (!EspeakVoiceSpeaker::available()) return state.SkipWithError("no speech synthesiser here");
  const QString& text = kSpoken[state.range(0)];
  auto speaker = std::make_shared<EspeakVoiceSpeaker>(folder().filePath("spoken"), prefs());
  for (auto _ : state) {
    DeviceCallVoice voice(speaker);  // a new call: nothing cached
    QElapsedTimer t;
    t.start();
    const auto audio = voice.speak(text, "en");
    const double work = t.nsecsElapsed() / 1e9;
    if (!audio) return state.SkipWithError("nothing spoken");
    report(state, work, double(audio->size()) / kPhoneRate);
  }
}

// The baseline: the speaker alone writing its WAV file.
void BM_SpeakerOnly(benchmark::State& state) {
  if (!EspeakVoiceSpeaker::available()) return state.SkipWithError("no speech synthesiser here");
  const QString& text = kSpoken[state.range(0)];
  EspeakVoiceSpeaker speaker(folder().filePath("spoken-alone"), prefs());
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    const auto path = speaker.speak(text, "en");
    const double work = t.nsecsElapsed() / 1e9;
    QFile f(path.value_or(QString()));
    const auto wav = f.open(QIODevice::ReadOnly) ? readWav(f.readAll()) : std::nullopt;
    if (!wav) return state.SkipWithError("nothing spoken");
    report(state, work, double(wav->first.size()) / wav->second);
  }
}

// The time from the end of a caller's turn (the detector's speech end) to the first reply
// frame sent on the phone link, for a scripted reply and a model reply. It needs the call
// engine driving a loopback phone link; until that is built it reports itself skipped.
void turnEndToFirstReplyFrame(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.SkipWithError("needs the secretary's call engine");
}

void runs(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
      benchmark::kMillisecond);
}

BENCHMARK(BM_RecogniseWidebandNote)->Arg(2)->Arg(5)->Arg(10)->Apply(runs);
BENCHMARK(BM_RecognisePhoneTurn)->Arg(2)->Arg(5)->Arg(10)->Apply(runs);
BENCHMARK(BM_SpeakerOnly)->Arg(0)->Arg(1)->Arg(2)->Apply(runs);
BENCHMARK(BM_SpeakPhoneLine)->Arg(0)->Arg(1)->Arg(2)->Apply(runs);
BENCHMARK(turnEndToFirstReplyFrame)->Iterations(1);

// Prints each path's median real-time factor over its baseline's, argument by argument.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.aggregate_name != "median") continue;
      const auto it = run.counters.find("rtf");
      if (it != run.counters.end())
        _rtf[run.run_name.function_name][run.run_name.args] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("BM_RecognisePhoneTurn", "BM_RecogniseWidebandNote");
    ratio("BM_SpeakPhoneLine", "BM_SpeakerOnly");
  }

 private:
  void ratio(const std::string& path, const std::string& base) {
    for (const auto& [args, v] : _rtf[path]) {
      const double b = _rtf[base].count(args) ? _rtf[base][args] : 0;
      GetOutputStream() << path << "/" << args << ": real-time factor " << v;
      if (b > 0) GetOutputStream() << ", " << v / b << " of " << base << "'s " << b;
      GetOutputStream() << "\n";
    }
  }
  std::map<std::string, std::map<std::string, double>> _rtf;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
