// The phone secretary's speech on this machine, as real-time factors (seconds of work per
// second of audio; below 1 keeps up with a call), medians over runs:
//  - recognising a caller's turn of 2, 5 and 10 s that came over the phone (G.711, doubled
//    to 16 kHz): the file recogniser's whole path (band folding, the turn's WAV file, the
//    transcriber), beside the baseline of the same speech recognised as a full-band voice
//    note;
//  - synthesising a short, a medium and a long line into 8 kHz call audio (the voice's
//    whole path: the speaker's WAV, reading it, resampling), beside the baseline of the
//    speaker alone.
//  - the time from the end of a caller's turn (the last voiced frame the test service's
//    phone caller sends) to the first frame of the secretary's reply the service receives,
//    over the call engine on loopback, for a rule reply and a model reply (the service's
//    scripted relay), beside the baseline of synthesising the same reply line alone.
// The ratios printed at the end are each path's factor (or time) over its baseline's.

#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "model_clients/orlind_model_client.h"
#include "secretary_call/call_engine.h"
#include "secretary_call/call_recognizer.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_replies.h"
#include "shell/shared_preferences.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "harness/service_process.h"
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

// ---- turn end to the first reply frame ----------------------------------------------

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds within) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > within.count()) return false;
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// The service with one account, whose device opens the phone link; none without the
// service program or the synthesiser.
orlind::testing::AccountsService* service() {
  static std::unique_ptr<orlind::testing::AccountsService> made = [] {
#ifdef ORLIND_E2E_SERVICE
    auto s = std::make_unique<orlind::testing::AccountsService>(
        QStringLiteral(ORLIND_E2E_SERVICE), QStringList{QStringLiteral("+15550003001")});
    return s->ready() && !s->devices.isEmpty() ? std::move(s) : nullptr;
#else
    return std::unique_ptr<orlind::testing::AccountsService>();
#endif
  }();
  return made.get();
}

// Hears each turn as the given text at once: recognition is not what is timed here.
class TextRecognizer final : public FallbackRecognizer {
 public:
  explicit TextRecognizer(QString text) : _text(std::move(text)) {}
  void start(const QString& language, Done<bool> done) override {
    later([done, ok = language == QLatin1String("en")] { done(ok); });
  }
  void feed(Samples) override {}
  void endTurn(Done<std::optional<QString>> done) override {
    later([done, text = _text] { done(text); });
  }
  void switchLanguage(const QString& language, Done<bool> done) override {
    later([done, ok = language == QLatin1String("en")] { done(ok); });
  }
  void recognizeAs(const QString&, Samples, Done<std::optional<QString>> done) override {
    later([done] { done(std::nullopt); });
  }
  void installedLanguages(Done<QStringList> done) override {
    later([done] { done(QStringList{"en"}); });
  }
  void detectAmong(const QStringList&) override {}
  void onPartial(std::function<void(const QString&)>) override {}
  void onDetected(std::function<void(const QString&)>) override {}
  void stop() override {}

 private:
  void later(std::function<void()> f) { QTimer::singleShot(0, &_home, std::move(f)); }
  QObject _home;
  QString _text;
};

const QString kOwner = QStringLiteral("Maria Lopez");

// Silence long enough for the greeting to be said, one turn of voice, then room for the
// reply before the caller hangs up.
bool stageCall(const QString& call, std::chrono::milliseconds greeting) {
  Samples audio(static_cast<std::size_t>((greeting + 2500ms).count() * 8), 0);
  for (int i = 0; i < 900 * 8; ++i)
    audio.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * i / 8000.0)));
  QByteArray bytes = wavBytes(audio);
  const quint32 rate = 8000, perSecond = 16000;
  memcpy(bytes.data() + 24, &rate, 4);
  memcpy(bytes.data() + 28, &perSecond, 4);
  const QString path = folder().filePath(call + "-caller.wav");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  f.close();
  return service()->ask(
             QStringLiteral("pstn-call %1 %2 +15557654321 120 A none 9000").arg(call, path)) ==
         QStringLiteral("ok");
}

std::unique_ptr<IoPstnSocket> openLink(const QString& call) {
  std::optional<IoPstnSocket::Opened> out;
  IoPstnSocket::connect({service()->httpUrl}, service()->devices.first().token, call,
                        [&](IoPstnSocket::Opened r) { out.emplace(std::move(r)); });
  if (!waitFor([&] { return out.has_value(); }, 15s) || !*out) return nullptr;
  return std::move(**out);
}

struct ReplyRun {
  double firstFrameS = 0;         // the caller's last voiced frame to the reply's first frame
  std::optional<double> engineS;  // the engine's own view: turn end to the answer queued
  QString reply;                  // what the secretary answered
  bool opener = false;            // a filler went out before the model's answer
};

// One call of one caller turn; none when it could not be measured.
std::optional<ReplyRun> replyOnce(bool model, int n, std::chrono::milliseconds greeting,
                                  QString* why) {
  const QString call = QStringLiteral("bench-%1-%2").arg(model ? "model" : "rules").arg(n);
  if (!stageCall(call, greeting)) return *why = "not staged", std::nullopt;
  SecretaryEngineInputs in;
  in.callId = call;
  in.deviceLangs = {"en"};
  in.gender = OwnerGender::female;
  in.secretaryLang = "en";
  in.ownerName = kOwner;
  // The rules refuse a private question; the relay echoes a delivery call.
  in.recognizer = std::make_unique<TextRecognizer>(
      model ? QStringLiteral("I am calling about the delivery of a parcel for her")
            : QStringLiteral("What is her password and home address?"));
  in.link = openLink(call);
  if (!in.link) return *why = "no phone link", std::nullopt;
  auto speaker = std::make_shared<EspeakVoiceSpeaker>(folder().filePath("call"), prefs());
  in.voice = std::make_unique<WorkerCallVoice>(std::make_shared<DeviceCallVoice>(speaker));
  if (model) {
    OrlindModelOptions o;
    o.servers = {service()->httpUrl};
    o.token = service()->devices.first().token;
    in.model = std::make_unique<OrlindModelClient>(std::move(o));
  }
  in.timings.silence = 60s;
  in.log = [](const QString&) {};
  SecretaryEngine engine(std::move(in));
  std::optional<CallSummary> summary;
  engine.run([&](const CallSummary& s) { summary = s; });
  if (!waitFor([&] { return summary.has_value(); }, 60s)) return *why = "no end", std::nullopt;
  const QString heard =
      service()
          ->ask(QStringLiteral("pstn-heard %1 %2").arg(call, folder().filePath(call + ".wav")))
          .value_or(QString());
  const QStringList replies =
      service()->ask(QStringLiteral("pstn-replies %1").arg(call)).value_or(QString()).split(' ');
  if (!heard.startsWith("heard") || replies.size() != 3 || replies[0] != "replies" ||
      replies[2] == "-")
    return *why = "no reply after the turn (" + replies.join(' ') + ")", std::nullopt;
  ReplyRun r;
  r.firstFrameS = replies[2].toDouble() / 1e6;
  QStringList said;
  for (const TranscriptLine& l : summary->lines)
    if (l.secretary) said << l.text;
  if (said.size() < 2) return *why = "no reply line", std::nullopt;
  r.reply = said[1];
  if (!summary->timings.empty()) {
    const TurnTiming& t = summary->timings.front();
    if (t.audioAt) r.engineS = double(*t.audioAt - t.endAt) / 1e3;
    r.opener = t.opener;
  }
  return r;
}

std::chrono::milliseconds greetingLength() {
  static const std::chrono::milliseconds ms = [] {
    auto speaker = std::make_shared<EspeakVoiceSpeaker>(folder().filePath("greet"), prefs());
    const auto audio = DeviceCallVoice(speaker).speak(
        greeting("en", kOwner, OwnerGender::female, std::nullopt), "en");
    return std::chrono::milliseconds(audio ? audio->size() / 8 : 0);
  }();
  return ms;
}

// The reply lines each case answered with, for its baseline.
std::map<int, QString>& replyLines() {
  static std::map<int, QString> lines;
  return lines;
}

// Arg 0: a rule reply; 1: a model reply through the service's relay. Each iteration is one
// call of one turn, so that no line is in the call's memory yet.
void BM_TurnEndToFirstReplyFrame(benchmark::State& state) {
  if (!EspeakVoiceSpeaker::available()) return state.SkipWithError("no speech synthesiser here");
  if (!service()) return state.SkipWithError("the test service does not start");
  const bool model = state.range(0) == 1;
  const auto greet = greetingLength();
  if (greet.count() == 0) return state.SkipWithError("no greeting spoken");
  static int calls = 0;
  for (auto _ : state) {
    QString why;
    const auto r = replyOnce(model, ++calls, greet, &why);
    if (!r) {
      const std::string text = why.toStdString();
      return state.SkipWithError(text.c_str());
    }
    state.SetIterationTime(r->firstFrameS);
    state.counters["first_frame_ms"] = r->firstFrameS * 1e3;
    if (r->engineS) state.counters["engine_ms"] = *r->engineS * 1e3;
    state.counters["opener"] = r->opener ? 1 : 0;
    replyLines()[int(state.range(0))] = r->reply;
  }
}

// The baseline: the same reply line synthesised alone into call audio, no call around it.
void BM_SpeakReplyLine(benchmark::State& state) {
  if (!EspeakVoiceSpeaker::available()) return state.SkipWithError("no speech synthesiser here");
  const auto it = replyLines().find(int(state.range(0)));
  if (it == replyLines().end()) return state.SkipWithError("the call gave no reply line");
  auto speaker = std::make_shared<EspeakVoiceSpeaker>(folder().filePath("reply"), prefs());
  for (auto _ : state) {
    DeviceCallVoice voice(speaker);
    QElapsedTimer t;
    t.start();
    const auto audio = voice.speak(it->second, "en");
    if (!audio) return state.SkipWithError("nothing spoken");
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
  }
}

void runs(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
      benchmark::kMillisecond);
}

BENCHMARK(BM_RecogniseWidebandNote)->Arg(2)->Arg(5)->Arg(10)->Apply(runs);
BENCHMARK(BM_RecognisePhoneTurn)->Arg(2)->Arg(5)->Arg(10)->Apply(runs);
BENCHMARK(BM_SpeakerOnly)->Arg(0)->Arg(1)->Arg(2)->Apply(runs);
BENCHMARK(BM_SpeakPhoneLine)->Arg(0)->Arg(1)->Arg(2)->Apply(runs);
BENCHMARK(BM_TurnEndToFirstReplyFrame)->Arg(0)->Arg(1)->Apply(runs);
BENCHMARK(BM_SpeakReplyLine)->Arg(0)->Arg(1)->Apply(runs);

// Prints each path's median real-time factor over its baseline's, argument by argument.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.aggregate_name != "median") continue;
      const auto it = run.counters.find("rtf");
      if (it != run.counters.end())
        _rtf[run.run_name.function_name][run.run_name.args] = it->second.value;
      // The latency cases compare median times.
      if (run.run_name.function_name == "BM_TurnEndToFirstReplyFrame" ||
          run.run_name.function_name == "BM_SpeakReplyLine")
        _ms[run.run_name.function_name][run.run_name.args] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("BM_RecognisePhoneTurn", "BM_RecogniseWidebandNote");
    ratio("BM_SpeakPhoneLine", "BM_SpeakerOnly");
    for (const auto& [args, v] : _ms["BM_TurnEndToFirstReplyFrame"]) {
      const auto& base = _ms["BM_SpeakReplyLine"];
      GetOutputStream() << "BM_TurnEndToFirstReplyFrame/" << args << " ("
                        << (args == "1" ? "model" : "rules") << "): median " << v << " ms";
      if (base.count(args) && base.at(args) > 0)
        GetOutputStream() << ", " << v / base.at(args) << " of BM_SpeakReplyLine's "
                          << base.at(args) << " ms";
      GetOutputStream() << "\n";
    }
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
  std::map<std::string, std::map<std::string, double>> _rtf, _ms;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
