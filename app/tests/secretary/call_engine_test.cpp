// The secretary's call engine on real parts: the test service's phone caller over
// loopback, espeak-ng's voice, the service's scripted model relay, pocketsphinx where
// recognition is the point. Where it is not, a recogniser of the test's own answers each
// turn with a scripted text through the engine's recogniser port.
#include "secretary_call/call_engine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <deque>

#include "model_clients/orlind_model_client.h"
#include "secretary_call/call_recognizer.h"
#include "secretary_call/call_turns.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_replies.h"
#include "shell/shared_preferences.h"
#include "data/voice/voice_speaker.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "secretary/spoken_clip.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;

// Answers each turn with the next scripted text (none when the script is used up).
class ScriptedRecognizer final : public FallbackRecognizer {
 public:
  struct Seen {
    QStringList started;
    QStringList probed;  // "<language>:<1 when the clip had 0.6 s>"
    qsizetype fed = 0;
    int turns = 0;
    bool stopped = false;
  };
  // `hears`: the languages it can start in (the desktop's file recogniser has English).
  ScriptedRecognizer(std::deque<std::optional<QString>> texts, std::shared_ptr<Seen> seen,
                     QStringList hears = {"en"})
      : _texts(std::move(texts)), _seen(std::move(seen)), _hears(std::move(hears)) {}
  // Partial texts, each given once that many voiced 20-ms chunks have been fed.
  void hearPartials(std::vector<std::pair<int, QString>> partials) {
    _partials = std::move(partials);
  }

  void start(const QString& language, Done<bool> done) override {
    _seen->started << language;
    later([done, ok = _hears.contains(language)] { done(ok); });
  }
  void feed(Samples chunk) override {
    _seen->fed += static_cast<qsizetype>(chunk.size());
    if (std::any_of(chunk.begin(), chunk.end(), [](std::int16_t v) { return std::abs(v) > 2000; }))
      ++_voiced;
    for (const auto& [after, text] : _partials)
      if (after == _voiced && _onPartial) later([f = _onPartial, text] { f(text); });
  }
  void endTurn(Done<std::optional<QString>> done) override {
    ++_seen->turns;
    std::optional<QString> text;
    if (!_texts.empty()) {
      text = _texts.front();
      _texts.pop_front();
    }
    later([done, text] { done(text); });
  }
  void switchLanguage(const QString& language, Done<bool> done) override {
    later([done, ok = _hears.contains(language)] { done(ok); });
  }
  void recognizeAs(const QString& language, Samples clip,
                   Done<std::optional<QString>> done) override {
    _seen->probed << QStringLiteral("%1:%2").arg(language).arg(clip.size() >= 9600);
    later([done, text = _again.value(language)] {
      done(text.isEmpty() ? std::nullopt : std::optional(text));
    });
  }
  void installedLanguages(Done<QStringList> done) override {
    later([done, langs = _hears] { done(langs); });
  }
  // What a turn recognised again in another language gives.
  void hearAgain(QMap<QString, QString> texts) { _again = std::move(texts); }
  void detectAmong(const QStringList&) override {}
  void onPartial(std::function<void(const QString&)> f) override { _onPartial = std::move(f); }
  void onDetected(std::function<void(const QString&)>) override {}
  void stop() override { _seen->stopped = true; }

 private:
  void later(std::function<void()> f) { QTimer::singleShot(0, &_home, std::move(f)); }
  QObject _home;
  std::deque<std::optional<QString>> _texts;
  std::shared_ptr<Seen> _seen;
  QStringList _hears;
  QMap<QString, QString> _again;
  std::vector<std::pair<int, QString>> _partials;
  std::function<void(const QString&)> _onPartial;
  int _voiced = 0;
};

// The service's relay, seen from the engine's side: records what it was asked and lets a
// caller turn that reads "script:…" drive the relay's scripted behaviour.
class RelaySeen final : public DialogModel {
 public:
  struct Log {
    std::vector<QList<ChatTurn>> turns;
    QStringList systems;
    bool closed = false;
  };
  RelaySeen(std::unique_ptr<DialogModel> relay, std::shared_ptr<Log> log)
      : _relay(std::move(relay)), _log(std::move(log)) {}

  void reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece, EndFn onEnd,
             const ReplyOptions& options) override {
    _log->turns.push_back(turns);
    _log->systems << system;
    QList<ChatTurn> sent = turns;
    ChatTurn& last = sent.last();
    const qsizetype open = last.content.lastIndexOf(QStringLiteral(">script:"));
    if (open >= 0) {
      last.content = last.content.mid(open + 1);
      last.content.truncate(last.content.indexOf(u'<'));
    }
    _relay->reply(sent, system, std::move(onPiece), std::move(onEnd), options);
  }
  void prewarm(std::function<void()> done) override { _relay->prewarm(std::move(done)); }
  void close() override {
    _log->closed = true;
    _relay->close();
  }

 private:
  std::unique_ptr<DialogModel> _relay;
  std::shared_ptr<Log> _log;
};

// 8000-Hz audio of a call: silence and bursts of a voiced tone, or a spoken clip.
struct CallAudioBuilder {
  Samples samples;
  CallAudioBuilder& quiet(std::chrono::milliseconds ms) {
    samples.insert(samples.end(), static_cast<std::size_t>(ms.count() * 8), 0);
    return *this;
  }
  CallAudioBuilder& voice(std::chrono::milliseconds ms) {
    const std::size_t n = static_cast<std::size_t>(ms.count() * 8);
    for (std::size_t i = 0; i < n; ++i)
      samples.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * i / 8000.0)));
    return *this;
  }
  CallAudioBuilder& clip(const Samples& s) {
    samples.insert(samples.end(), s.begin(), s.end());
    return *this;
  }
};

// What the service heard from the device on one call.
struct Heard {
  int frames = 0, odd = 0, clears = 0, ends = 0;
  QString endedBy;
};

// One engine run and what it showed.
struct CallRun {
  std::unique_ptr<SecretaryEngine> engine;
  std::optional<CallSummary> summary;
  std::vector<SecretaryPhase> phases;
  std::optional<SecretaryLive> last;
  bool streamsClosed = false;
  int callerAudio = 0;
  QStringList log;
  std::function<void(const SecretaryLive&)> onLive;

  bool saw(SecretaryPhase p) const {
    return std::find(phases.begin(), phases.end(), p) != phases.end();
  }
  QStringList secretaryLines() const {
    QStringList out;
    for (const TranscriptLine& l : summary->lines)
      if (l.secretary) out << l.text;
    return out;
  }
  QStringList callerLines() const {
    QStringList out;
    for (const TranscriptLine& l : summary->lines)
      if (!l.secretary) out << l.text;
    return out;
  }
};

class CallEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new AccountsService(QStringList{QStringLiteral("+15550003001")});
    dir = new QTemporaryDir;
    SharedPreferences::resetForTests();
    prefs = new std::shared_ptr<SharedPreferences>(SharedPreferences::open(
        std::make_unique<QSettings>(dir->filePath("p.ini"), QSettings::IniFormat)));
  }
  static void TearDownTestSuite() {
    delete prefs;
    delete service;
    delete dir;
  }
  void SetUp() override {
    ASSERT_TRUE(service->ready());
    if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
  }

  static std::shared_ptr<DeviceCallVoice> voice() {
    return std::make_shared<DeviceCallVoice>(
        std::make_shared<EspeakVoiceSpeaker>(dir->filePath("spoken"), *prefs));
  }

  static void stage(const QString& call, const Samples& audio, const QString& start,
                    int tailMs = 3000, const QString& fault = "none") {
    const QString path = dir->filePath(call + "-caller.wav");
    QByteArray bytes = wavBytes(audio);
    const quint32 rate = 8000, perSecond = 16000;
    memcpy(bytes.data() + 24, &rate, 4);
    memcpy(bytes.data() + 28, &perSecond, 4);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_EQ(
        service->ask(
            QStringLiteral("pstn-call %1 %2 %3 %4 %5").arg(call, path, start, fault).arg(tailMs)),
        QStringLiteral("ok"));
  }

  static std::unique_ptr<IoPstnSocket> open(const QString& call) {
    std::optional<IoPstnSocket::Opened> out;
    IoPstnSocket::connect({service->httpUrl}, service->devices.first().token, call,
                          [&](IoPstnSocket::Opened r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return out.has_value(); }, 15s));
    if (!out || !*out) return nullptr;
    return std::move(**out);
  }

  static Heard heard(const QString& call) {
    const QStringList w =
        service
            ->ask(QStringLiteral("pstn-heard %1 %2").arg(call, dir->filePath(call + "-heard.wav")))
            .value_or("")
            .split(' ');
    if (w.size() < 7) return {};
    return {w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt(), w[6]};
  }

  static std::unique_ptr<DialogModel> relay(std::shared_ptr<RelaySeen::Log> log) {
    OrlindModelOptions o;
    o.servers = {service->httpUrl};
    o.token = service->devices.first().token;
    return std::make_unique<RelaySeen>(std::make_unique<OrlindModelClient>(std::move(o)),
                                       std::move(log));
  }

  // Inputs for an English secretary of "Maria Lopez" with a long silence limit, so that
  // only the tests about silence hear prompts.
  static SecretaryEngineInputs inputs(const QString& call, std::unique_ptr<FallbackRecognizer> r) {
    SecretaryEngineInputs in;
    in.callId = call;
    in.deviceLangs = {"en"};
    in.gender = OwnerGender::female;
    in.secretaryLang = "en";
    in.ownerName = "Maria Lopez";
    in.recognizer = std::move(r);
    in.link = open(call);
    in.voice = std::make_unique<WorkerCallVoice>(voice());
    in.timings.silence = 60s;
    return in;
  }

  static void start(CallRun& run, SecretaryEngineInputs in) {
    auto* logged = &run.log;
    in.log = [logged](const QString& line) { *logged << line; };
    ASSERT_TRUE(in.link);
    run.engine = std::make_unique<SecretaryEngine>(std::move(in));
    QObject::connect(run.engine.get(), &SecretaryEngine::live, [&run](const SecretaryLive& s) {
      if (run.phases.empty() || run.phases.back() != s.phase) run.phases.push_back(s.phase);
      run.last = s;
      if (run.onLive) run.onLive(s);
    });
    QObject::connect(run.engine.get(), &SecretaryEngine::callerAudio,
                     [&run](const Samples&) { ++run.callerAudio; });
    QObject::connect(run.engine.get(), &SecretaryEngine::streamsClosed,
                     [&run] { run.streamsClosed = true; });
    run.engine->run([&run](const CallSummary& s) { run.summary = s; });
  }

  static bool finished(CallRun& run, std::chrono::seconds within = 60s) {
    return QmlHarness::waitFor([&] { return run.summary.has_value(); }, within);
  }

  static QString line(const char* key) { return secretary::say(QString::fromLatin1(key), "en"); }

  static inline AccountsService* service = nullptr;
  static inline QTemporaryDir* dir = nullptr;
  static inline std::shared_ptr<SharedPreferences>* prefs = nullptr;
};

TEST_F(CallEngineTest, TheCallerIsGreetedAndARuleAnswersTheTurn) {
  // The caller talks while the greeting plays: the turn is answered right after it.
  stage("rule-1", CallAudioBuilder().quiet(500ms).voice(900ms).samples, "+15557654321 120 A", 9000);
  auto seen = std::make_shared<ScriptedRecognizer::Seen>();
  CallRun run;
  start(run,
        inputs("rule-1",
               std::make_unique<ScriptedRecognizer>(
                   std::deque<std::optional<QString>>{"What is her password and home address?"},
                   seen)));
  ASSERT_TRUE(finished(run));
  const CallSummary& s = *run.summary;
  EXPECT_EQ(s.endedBy, CallEndedBy::caller);
  EXPECT_EQ(s.reason, CallEndReason::callerHungUp);
  EXPECT_EQ(s.from, "+15557654321");
  EXPECT_EQ(s.startLang, "en");
  EXPECT_EQ(s.lang, "en");
  const QStringList said = run.secretaryLines();
  ASSERT_GE(said.size(), 2);
  EXPECT_EQ(said[0], greeting("en", "Maria Lopez", OwnerGender::female, std::nullopt));
  EXPECT_EQ(said[1], line("private_refuse"));
  EXPECT_EQ(run.callerLines(), (QStringList{"What is her password and home address?"}));
  EXPECT_EQ(s.heardTurns, 1);
  EXPECT_EQ(s.unheardTurns, 0);
  EXPECT_TRUE(s.heard);
  EXPECT_TRUE(s.tags.contains("private_request"));
  EXPECT_GE(s.voiceMs, 800);
  EXPECT_LE(s.voiceMs, 1000);
  ASSERT_EQ(s.timings.size(), 1u);
  EXPECT_TRUE(s.timings[0].rules);
  EXPECT_TRUE(s.timings[0].audioAt.has_value());
  EXPECT_FALSE(s.timings[0].requestAt.has_value());
  for (SecretaryPhase p :
       {SecretaryPhase::greeting, SecretaryPhase::speaking, SecretaryPhase::thinking,
        SecretaryPhase::listening, SecretaryPhase::ended})
    EXPECT_TRUE(run.saw(p)) << secretaryPhaseName(p).toStdString();
  EXPECT_TRUE(run.streamsClosed);
  EXPECT_TRUE(seen->stopped);
  EXPECT_EQ(seen->started, QStringList{"en"});
  EXPECT_GT(seen->fed, 0);

  const Heard h = heard("rule-1");
  EXPECT_EQ(h.endedBy, "hangup");
  EXPECT_EQ(h.odd, 0);
  // The greeting and the reply went out whole, paced in 20-ms frames.
  EXPECT_GT(h.frames, 150);
  EXPECT_EQ(h.ends, 0);
}

TEST_F(CallEngineTest, TheCallerCutsTheSecretaryShort) {
  // The greeting's length is known beforehand: the caller's second turn starts a second
  // into the reply to the first, and the reply stops.
  const auto spoken =
      voice()->speak(greeting("en", "Maria Lopez", OwnerGender::female, std::nullopt), "en");
  ASSERT_TRUE(spoken);
  const auto greetingMs = std::chrono::milliseconds(spoken->size() / 8);
  stage(
      "barge-1",
      CallAudioBuilder().quiet(500ms).voice(700ms).quiet(greetingMs + 800ms).voice(1200ms).samples,
      "+15557654321 300 A", 7000);
  auto seen = std::make_shared<ScriptedRecognizer::Seen>();
  CallRun run;
  start(run, inputs("barge-1", std::make_unique<ScriptedRecognizer>(
                                   std::deque<std::optional<QString>>{
                                       "What is her password and home address?", std::nullopt},
                                   seen)));
  ASSERT_TRUE(finished(run));
  const CallSummary& s = *run.summary;
  EXPECT_TRUE(s.tags.contains("interrupted"));
  // The empty second turn, right after its end, asks the caller to say it again.
  EXPECT_EQ(run.secretaryLines().mid(1), (QStringList{line("private_refuse"), line("repeat")}));
  EXPECT_EQ(s.heardTurns, 1);
  EXPECT_EQ(s.unheardTurns, 1);
  const Heard h = heard("barge-1");
  EXPECT_EQ(h.clears, 1);
  // The reply was cut: far fewer frames went out than greeting, reply and repeat hold.
  const auto reply = voice()->speak(line("private_refuse"), "en");
  const auto again = voice()->speak(line("repeat"), "en");
  ASSERT_TRUE(reply && again);
  const std::size_t whole = (spoken->size() + reply->size() + again->size()) / 160;
  EXPECT_LT(static_cast<std::size_t>(h.frames), whole - 50);
}

TEST_F(CallEngineTest, TheModelAnswersAndThenFailsAndTheRulesGoOn) {
  // Four turns spaced so that every answer ends before the next one starts.
  CallAudioBuilder audio;
  audio.quiet(7000ms);
  for (int i = 0; i < 4; ++i) audio.voice(700ms).quiet(9000ms);
  stage("model-1", audio.samples, "+15557654321 300 A", 1000);
  auto log = std::make_shared<RelaySeen::Log>();
  auto seen = std::make_shared<ScriptedRecognizer::Seen>();
  SecretaryEngineInputs in = inputs(
      "model-1",
      std::make_unique<ScriptedRecognizer>(
          std::deque<std::optional<QString>>{
              "I am calling about the delivery, my number is 555 123 4567", "script:status 500",
              "script:status 500", "Please tell her I called about the parcel"},
          seen));
  in.model = relay(log);
  CallRun run;
  start(run, std::move(in));
  ASSERT_TRUE(finished(run, 90s));
  const CallSummary& s = *run.summary;

  // First turn: the relay's streamed echo, spoken clause by clause, kept as one line.
  ASSERT_EQ(log->turns.size(), 3u);  // after two failures the last turn never reaches it
  const QString boundary = run.engine->boundary();
  EXPECT_TRUE(log->systems[0].contains(boundary));
  const ChatTurn& asked = log->turns[0].last();
  EXPECT_EQ(asked.role, "user");
  EXPECT_TRUE(asked.content.startsWith("<caller_" + boundary + ">")) << asked.content.toStdString();
  EXPECT_FALSE(asked.content.contains("4567"));
  const QStringList said = run.secretaryLines();
  ASSERT_GE(said.size(), 4);
  EXPECT_TRUE(said[1].startsWith("Local test model:")) << said[1].toStdString();
  ASSERT_GE(s.timings.size(), 3u);
  EXPECT_FALSE(s.timings[0].rules);
  EXPECT_TRUE(s.timings[0].requestAt && s.timings[0].tokenAt && s.timings[0].audioAt);
  EXPECT_TRUE(run.log.filter("secretary turn 1: text ").size() == 1)
      << run.log.join('\n').toStdString();

  // Two server failures: the model-down line, then the model is off for the call.
  EXPECT_EQ(said[2], line("model_down"));
  EXPECT_EQ(run.log.filter("secretary: model failed (ModelException(server 500").size(), 2);
  // The last turn is the rules': the message is taken and the secretary hangs up.
  EXPECT_EQ(said.last(), line("message_taken"));
  EXPECT_TRUE(s.timings.back().rules);
  EXPECT_EQ(s.endedBy, CallEndedBy::secretary);
  EXPECT_EQ(s.reason, CallEndReason::goodbye);
  EXPECT_EQ(s.heardTurns, 4);
  EXPECT_TRUE(log->closed);
  EXPECT_EQ(heard("model-1").ends, 1);
}

TEST_F(CallEngineTest, AnUnavailableRelayIsNotAskedAgain) {
  CallAudioBuilder audio;
  audio.quiet(7000ms);
  for (int i = 0; i < 2; ++i) audio.voice(700ms).quiet(8000ms);
  // The caller stays on the line until both turns are answered: hanging up a second after
  // the last turn, it would take that answer with it whenever the machine is slow.
  stage("busy-1", audio.samples, "+15557654321 300 A", 600000);
  auto log = std::make_shared<RelaySeen::Log>();
  SecretaryEngineInputs in =
      inputs("busy-1", std::make_unique<ScriptedRecognizer>(
                           std::deque<std::optional<QString>>{"script:status 503 busy",
                                                              "This is Anna, about the invoice"},
                           std::make_shared<ScriptedRecognizer::Seen>()));
  in.model = relay(log);
  CallRun run;
  start(run, std::move(in));
  const auto answers = [&run] {
    if (!run.last) return 0;
    return static_cast<int>(std::count_if(run.last->lines.begin(), run.last->lines.end(),
                                          [](const TranscriptLine& l) { return l.secretary; }));
  };
  ASSERT_TRUE(QmlHarness::waitFor([&] { return run.summary || answers() >= 3; }, 180s));
  if (!run.summary) service->ask(QStringLiteral("pstn-hangup busy-1"));
  ASSERT_TRUE(finished(run, 60s));
  const CallSummary& s = *run.summary;
  EXPECT_EQ(log->turns.size(), 1u);
  EXPECT_EQ(run.log.filter("secretary: model failed (ModelException(unavailable").size(), 1);
  // The rules answered both turns, the first in place of the model, with no model-down line.
  ASSERT_EQ(s.timings.size(), 2u);
  EXPECT_TRUE(s.timings[0].rules && s.timings[1].rules);
  EXPECT_FALSE(run.secretaryLines().contains(line("model_down")));
  EXPECT_GE(run.secretaryLines().size(), 3);
  EXPECT_EQ(s.who, "Anna");
}

TEST_F(CallEngineTest, ADraftStartedWhileTheCallerTalksIsReplayed) {
  // Partial texts while the caller still talks: two words start nothing, the last one
  // drafts a reply that the final text (one word more) takes over.
  stage("draft-1", CallAudioBuilder().quiet(8000ms).voice(2000ms).quiet(8000ms).samples,
        "+15557654321 300 A", 1000);
  auto seen = std::make_shared<ScriptedRecognizer::Seen>();
  auto recognizer = std::make_unique<ScriptedRecognizer>(
      std::deque<std::optional<QString>>{"I want to talk about my order please"}, seen);
  recognizer->hearPartials(
      {{10, "I want"}, {20, "I want to talk"}, {30, "I want to talk about my order"}});
  auto log = std::make_shared<RelaySeen::Log>();
  SecretaryEngineInputs in = inputs("draft-1", std::move(recognizer));
  in.model = relay(log);
  CallRun run;
  QStringList partials;
  run.onLive = [&](const SecretaryLive& live) {
    if (!live.partial.isEmpty() && (partials.isEmpty() || partials.last() != live.partial))
      partials << live.partial;
  };
  start(run, std::move(in));
  ASSERT_TRUE(finished(run, 60s));
  const CallSummary& s = *run.summary;
  EXPECT_EQ(partials, (QStringList{"I want", "I want to talk", "I want to talk about my order"}));
  // One request only: the draft's, for the words heard so far.
  ASSERT_EQ(log->turns.size(), 1u);
  EXPECT_TRUE(log->turns[0].last().content.contains(">I want to talk about my order</caller_"));
  ASSERT_EQ(s.timings.size(), 1u);
  EXPECT_TRUE(s.timings[0].draft);
  EXPECT_TRUE(s.timings[0].tokenAt.has_value());
  EXPECT_LE(*s.timings[0].tokenAt,
            s.timings[0].endAt + 100);  // the reply began before the turn ended
  const QStringList turnLog = run.log.filter("secretary turn 1: ");
  ASSERT_EQ(turnLog.size(), 1);
  EXPECT_TRUE(turnLog[0].endsWith(" draft")) << turnLog[0].toStdString();
  EXPECT_EQ(run.callerLines(), QStringList{"I want to talk about my order please"});
  EXPECT_TRUE(run.secretaryLines().value(1).startsWith("Local test model:"));
}

TEST_F(CallEngineTest, SilenceIsPromptedTwiceThenTheSecretaryHangsUp) {
  stage("silent-1", CallAudioBuilder().quiet(200ms).samples, "+15557654321 300 A", 40000);
  SecretaryEngineInputs in = inputs("silent-1", std::make_unique<ScriptedRecognizer>(
                                                    std::deque<std::optional<QString>>{},
                                                    std::make_shared<ScriptedRecognizer::Seen>()));
  in.timings.silence = 1500ms;
  CallRun run;
  start(run, std::move(in));
  ASSERT_TRUE(finished(run));
  const CallSummary& s = *run.summary;
  EXPECT_EQ(s.reason, CallEndReason::silence);
  EXPECT_EQ(s.endedBy, CallEndedBy::secretary);
  const QStringList said = run.secretaryLines();
  EXPECT_EQ(said.mid(1), (QStringList{line("silence"), line("silence"), line("goodbye")}));
  EXPECT_EQ(s.heardTurns + s.unheardTurns, 0);
  EXPECT_EQ(s.voiceMs, 0);
  const Heard h = heard("silent-1");
  EXPECT_EQ(h.ends, 1);
  EXPECT_EQ(h.endedBy, "device");
}

TEST_F(CallEngineTest, TheServiceLimitWrapsTheCallUp) {
  // 30 s from the service: the hard limit is 25 s, the wrap-up is due at once, and comes
  // right after the greeting, never before it.
  stage("limit-1", CallAudioBuilder().quiet(200ms).samples, "+15557654321 30 A", 40000);
  CallRun run;
  start(run, inputs("limit-1", std::make_unique<ScriptedRecognizer>(
                                   std::deque<std::optional<QString>>{},
                                   std::make_shared<ScriptedRecognizer::Seen>())));
  ASSERT_TRUE(finished(run));
  const CallSummary& s = *run.summary;
  EXPECT_EQ(s.reason, CallEndReason::timeLimit);
  EXPECT_EQ(s.endedBy, CallEndedBy::secretary);
  const QStringList said = run.secretaryLines();
  ASSERT_EQ(said.size(), 2);
  EXPECT_EQ(said[0], greeting("en", "Maria Lopez", OwnerGender::female, std::nullopt));
  EXPECT_EQ(said[1], line("time_wrap"));
  EXPECT_LT(s.duration, 25s);
}

TEST_F(CallEngineTest, TheOwnerTakesAKnownCallerAndHangsUp) {
  stage("owner-1", CallAudioBuilder().voice(3000ms).quiet(500ms).samples, "+15557654321 300 A",
        20000);
  SecretaryEngineInputs in = inputs("owner-1", std::make_unique<ScriptedRecognizer>(
                                                   std::deque<std::optional<QString>>{},
                                                   std::make_shared<ScriptedRecognizer::Seen>()));
  QString asked;
  in.lookup = [&asked](const QString& number, std::function<void(std::optional<QString>)> done) {
    asked = number;
    done(QStringLiteral("Anna Smith 0123456"));
  };
  CallRun run;
  bool took = false;
  // The snapshot says the caller is known while the owner's phone rings: the owner takes it.
  run.onLive = [&](const SecretaryLive& live) {
    if (live.known && !took) {
      took = true;
      QTimer::singleShot(200, run.engine.get(), [&] { run.engine->takeOver(); });
    }
  };
  start(run, std::move(in));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return run.engine->phase() == SecretaryPhase::owner; }, 20s));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return run.callerAudio > 20; }, 10s));
  // The microphone hands over chunks that are not whole frames.
  const Samples owner = CallAudioBuilder().voice(400ms).samples;
  for (std::size_t at = 0; at < owner.size(); at += 333)
    run.engine->ownerAudio(std::span(owner).subspan(at, std::min<std::size_t>(333, owner.size() - at)));
  EXPECT_FALSE(run.engine->speaking());
  bool hungUp = false;
  run.engine->hangUp([&] { hungUp = true; });
  ASSERT_TRUE(finished(run, 10s));
  EXPECT_TRUE(hungUp);
  bool again = false;
  run.engine->hangUp([&] { again = true; });
  EXPECT_TRUE(again);

  const CallSummary& s = *run.summary;
  EXPECT_EQ(asked, "+15557654321");
  EXPECT_EQ(s.endedBy, CallEndedBy::user);
  EXPECT_EQ(s.reason, CallEndReason::user);
  EXPECT_EQ(s.who, "Anna Smith");
  EXPECT_TRUE(s.heard);
  EXPECT_TRUE(s.lines.empty());  // no greeting while the owner's phone rang
  for (const char* tag : {"known_caller", "rang_first", "taken_over"})
    EXPECT_TRUE(s.tags.contains(tag)) << tag;
  EXPECT_FALSE(run.saw(SecretaryPhase::greeting));
  const Heard h = heard("owner-1");
  EXPECT_EQ(h.ends, 1);
  EXPECT_GE(h.clears, 1);        // the ringback was cut when the owner took it
  EXPECT_GE(h.frames, 20 + 10);  // ringback ahead of real time, then the owner's 20 frames
  EXPECT_EQ(h.odd, 0);
  // The caller heard the owner's voice whole: the last 20 frames are the 400 ms as they were
  // spoken, with no silence where a chunk ended.
  QFile wav(dir->filePath("owner-1-heard.wav"));
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  const auto sent = readWav(wav.readAll());
  ASSERT_TRUE(sent.has_value());
  ASSERT_GE(sent->first.size(), owner.size());
  const Samples tail(sent->first.end() - static_cast<std::ptrdiff_t>(owner.size()), sent->first.end());
  Samples expected;
  for (const QByteArray& f : pcmToFrames(owner)) {
    const Samples d = mulawDecode(f);
    expected.insert(expected.end(), d.begin(), d.end());
  }
  EXPECT_EQ(tail, expected);
}

TEST_F(CallEngineTest, TheOwnerWhoTakesTheCallDuringTheGoodbyeKeepsIt) {
  stage("owner-2", CallAudioBuilder().quiet(200ms).samples, "+15557654321 300 A", 40000);
  SecretaryEngineInputs in = inputs("owner-2", std::make_unique<ScriptedRecognizer>(
                                                   std::deque<std::optional<QString>>{},
                                                   std::make_shared<ScriptedRecognizer::Seen>()));
  in.timings.silence = 1500ms;
  CallRun run;
  bool took = false;
  // The caller stays silent: after two prompts the secretary says goodbye, and the owner
  // takes the call while it does.
  run.onLive = [&](const SecretaryLive& live) {
    if (!took && !live.lines.empty() && live.lines.back().text == line("goodbye")) {
      took = true;
      QTimer::singleShot(0, run.engine.get(), [&] { run.engine->takeOver(); });
    }
  };
  start(run, std::move(in));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return run.engine->phase() == SecretaryPhase::owner; }, 30s));
  // Well past the goodbye and the pause after it: the call is still the owner's.
  EXPECT_FALSE(finished(run, 3s));
  run.engine->hangUp();
  ASSERT_TRUE(finished(run, 10s));
  EXPECT_EQ(run.summary->endedBy, CallEndedBy::user);
  EXPECT_EQ(run.summary->reason, CallEndReason::user);
  EXPECT_TRUE(run.summary->tags.contains("taken_over"));
}

TEST_F(CallEngineTest, AKnownCallerHearsTheRingAndADisputedOneTheNameless) {
  struct Case {
    const char* call;
    const char* attestation;
    bool rings;
  };
  for (const Case c : {Case{"known-1", "A", true}, Case{"known-2", "C", false}}) {
    stage(c.call, CallAudioBuilder().quiet(200ms).samples,
          QStringLiteral("+15557654321 30 %1").arg(c.attestation), 40000);
    SecretaryEngineInputs in = inputs(
        c.call, std::make_unique<ScriptedRecognizer>(std::deque<std::optional<QString>>{},
                                                     std::make_shared<ScriptedRecognizer::Seen>()));
    in.lookup = [](const QString&, std::function<void(std::optional<QString>)> done) {
      QTimer::singleShot(50, [done] { done(QStringLiteral("Anna Smith")); });
    };
    in.timings.ringLongest = 1500ms;
    CallRun run;
    start(run, std::move(in));
    ASSERT_TRUE(finished(run)) << c.call;
    const CallSummary& s = *run.summary;
    const QStringList said = run.secretaryLines();
    ASSERT_FALSE(said.isEmpty()) << c.call;
    EXPECT_EQ(s.tags.contains("rang_first"), c.rings) << c.call;
    EXPECT_EQ(s.reason, CallEndReason::timeLimit) << c.call;
    if (c.rings) {
      EXPECT_EQ(said[0], *knownGreeting("en", "Maria Lopez", "Anna Smith", OwnerGender::female,
                                        true, std::nullopt));
      EXPECT_TRUE(run.log.contains("secretary: nobody took it, the secretary answers"));
      EXPECT_EQ(s.who, "Anna Smith");
      EXPECT_FALSE(s.unverifiedName);
    } else {
      EXPECT_EQ(said[0], greeting("en", "Maria Lopez", OwnerGender::female, std::nullopt));
      EXPECT_EQ(s.unverifiedName, "Anna Smith");
      EXPECT_FALSE(s.who);
      EXPECT_TRUE(s.tags.contains("contact_unverified"));
      for (const QString& l : said) EXPECT_FALSE(l.contains("Anna")) << l.toStdString();
    }
    EXPECT_EQ(heard(c.call).clears >= 1, c.rings) << c.call;
  }
}

TEST_F(CallEngineTest, AHostileLinkEndsTheCallWithItsSummary) {
  struct Case {
    const char* fault;
    bool midTurn;  // the link goes while the caller speaks
  };
  int n = 0;
  for (const Case c : {Case{"bad-frames", false}, Case{"huge-control", true}, Case{"drop", true}}) {
    const QString call = QStringLiteral("hostile-e-%1").arg(++n);
    // The greeting plays over the caller's first words; the fault comes in their middle.
    stage(call, CallAudioBuilder().quiet(5000ms).voice(7000ms).samples, "+15557654321 300 A", 2000,
          QString::fromLatin1(c.fault));
    auto seen = std::make_shared<ScriptedRecognizer::Seen>();
    auto log = std::make_shared<RelaySeen::Log>();
    SecretaryEngineInputs in = inputs(
        call, std::make_unique<ScriptedRecognizer>(
                  std::deque<std::optional<QString>>{"I am calling about the parcel"}, seen));
    in.model = relay(log);
    CallRun run;
    start(run, std::move(in));
    ASSERT_TRUE(finished(run)) << c.fault;
    const CallSummary& s = *run.summary;
    EXPECT_EQ(s.endedBy, CallEndedBy::caller) << c.fault;
    EXPECT_EQ(s.reason, CallEndReason::callerHungUp) << c.fault;
    EXPECT_TRUE(run.streamsClosed) << c.fault;
    EXPECT_TRUE(seen->stopped) << c.fault;
    EXPECT_TRUE(log->closed) << c.fault;
    EXPECT_EQ(run.phases.back(), SecretaryPhase::ended) << c.fault;
    EXPECT_FALSE(s.lines.empty()) << c.fault;  // the greeting was said
    if (c.midTurn) {
      EXPECT_EQ(s.heardTurns, 0) << c.fault;  // the turn never ended
      EXPECT_GT(s.voiceMs, 0) << c.fault;
    } else {
      EXPECT_EQ(s.heardTurns, 1) << c.fault;  // odd sizes did not stop the call
    }
    QmlHarness::waitFor([] { return false; }, 100ms);
    EXPECT_EQ(run.phases.back(), SecretaryPhase::ended) << c.fault;  // nothing after the end
  }
}

TEST_F(CallEngineTest, NoVoiceForTheGreetingEndsTheCall) {
  stage("mute-1", CallAudioBuilder().voice(1000ms).samples, "+15557654321 300 A", 20000);
  SecretaryEngineInputs in = inputs(
      "mute-1", std::make_unique<ScriptedRecognizer>(std::deque<std::optional<QString>>{},
                                                     std::make_shared<ScriptedRecognizer::Seen>()));
  in.voice = std::make_unique<WorkerCallVoice>(
      std::make_shared<DeviceCallVoice>(std::make_shared<NoVoiceSpeaker>()));
  CallRun run;
  start(run, std::move(in));
  ASSERT_TRUE(finished(run));
  const CallSummary& s = *run.summary;
  EXPECT_EQ(s.endedBy, CallEndedBy::error);
  EXPECT_EQ(s.reason, CallEndReason::error);
  EXPECT_TRUE(s.tags.contains("no_greeting_voice"));
  EXPECT_TRUE(s.lines.empty());
  EXPECT_TRUE(run.log.contains("secretary: no voice for the greeting (en), hanging up"));
  const Heard h = heard("mute-1");
  EXPECT_EQ(h.ends, 1);
  EXPECT_EQ(h.frames, 0);
}

TEST_F(CallEngineTest, ARecognizerThatCannotStartLeavesAMessageCall) {
  stage("deaf-1", CallAudioBuilder().quiet(12000ms).voice(800ms).samples, "+15557654321 300 A",
        6000);
  auto seen = std::make_shared<ScriptedRecognizer::Seen>();
  SecretaryEngineInputs in =
      inputs("deaf-1", std::make_unique<ScriptedRecognizer>(
                           std::deque<std::optional<QString>>{"never asked"}, seen, QStringList()));
  CallRun run;
  start(run, std::move(in));
  ASSERT_TRUE(finished(run));
  const CallSummary& s = *run.summary;
  EXPECT_TRUE(run.log.contains("secretary: no recognizer for en"));
  EXPECT_EQ(run.secretaryLines().value(1), line("take_message"));
  EXPECT_EQ(seen->turns, 0);
  EXPECT_EQ(s.unheardTurns, 1);
  EXPECT_FALSE(s.heard);
}

TEST_F(CallEngineTest, TheCallStartsInTheCallersLanguageAndFallsBackToEnglish) {
  // A German secretary whose recogniser only hears English; the second caller is a
  // contact with a Cyrillic name, greeted in Russian first.
  struct Case {
    const char* call;
    std::optional<QString> contact;
    QString startsIn;
  };
  for (const Case& c : {Case{"lang-1", std::nullopt, "de"}, Case{"lang-2", "Анна Петрова", "ru"}}) {
    stage(c.call, CallAudioBuilder().quiet(200ms).samples, "+15557654321 300 A", 40000);
    auto seen = std::make_shared<ScriptedRecognizer::Seen>();
    SecretaryEngineInputs in = inputs(
        c.call, std::make_unique<ScriptedRecognizer>(std::deque<std::optional<QString>>{}, seen));
    in.secretaryLang = "de";
    in.deviceLangs = {"de"};
    in.timings.ringLongest = 300ms;
    if (c.contact)
      in.lookup = [name = *c.contact](const QString&,
                                      std::function<void(std::optional<QString>)> done) {
        done(name);
      };
    const QStringList halves = langFallbackHalves(c.startsIn);
    ASSERT_EQ(halves.size(), 2);
    CallRun run;
    // The owner hangs up once the English sentence has been heard.
    run.onLive = [&](const SecretaryLive& live) {
      if (live.phase == SecretaryPhase::listening && !live.lines.empty() &&
          live.lines.back().text == halves[1])
        QTimer::singleShot(0, run.engine.get(), [&] { run.engine->hangUp(); });
    };
    start(run, std::move(in));
    ASSERT_TRUE(finished(run)) << c.call;
    const CallSummary& s = *run.summary;
    EXPECT_EQ(s.endedBy, CallEndedBy::user) << c.call;
    EXPECT_EQ(s.startLang, "de") << c.call;
    EXPECT_EQ(s.lang, "en") << c.call;
    EXPECT_EQ(seen->started, (QStringList{c.startsIn, "en"})) << c.call;
    EXPECT_TRUE(s.tags.contains("lang_start_en")) << c.call;
    EXPECT_EQ(s.tags.contains("lang_start_ru"), c.startsIn == u"ru") << c.call;
    EXPECT_TRUE(run.log.contains(
        QStringLiteral("secretary: no recognizer for %1, going on in en").arg(c.startsIn)))
        << c.call;
    // The greeting and the fallback's native half in the start language, then English:
    // the rest of the call is in English.
    EXPECT_EQ(run.secretaryLines().mid(1), halves) << c.call;
  }
}

TEST_F(CallEngineTest, AnEarlyTurnIsProbedAndTheCallGoesOnInTheCallersLanguage) {
  // The first recognition fits English badly; recognised again as German it fits well.
  stage("probe-1", CallAudioBuilder().quiet(7000ms).voice(1500ms).quiet(6000ms).samples,
        "+15557654321 300 A", 1000);
  auto seen = std::make_shared<ScriptedRecognizer::Seen>();
  auto recognizer = std::make_unique<ScriptedRecognizer>(
      std::deque<std::optional<QString>>{"ish mush tuh bit uh mit frau"}, seen,
      QStringList{"en", "de"});
  const QString german = QStringLiteral("Ich möchte bitte mit Frau Lopez sprechen");
  recognizer->hearAgain({{"de", german}});
  CallRun run;
  start(run, inputs("probe-1", std::move(recognizer)));
  ASSERT_TRUE(finished(run)) << run.log.join('\n').toStdString();
  const CallSummary& s = *run.summary;
  EXPECT_EQ(seen->probed, QStringList{"de:1"});
  EXPECT_EQ(s.lang, "de");
  EXPECT_TRUE(s.tags.contains("lang_de"));
  EXPECT_TRUE(run.log.contains("secretary: the caller speaks de, going on in it"));
  // The better text is the turn's, and the answer is German.
  EXPECT_EQ(run.callerLines(), QStringList{german});
  const QStringList said = run.secretaryLines();
  ASSERT_GE(said.size(), 2);
  RuleTurn expected;
  {
    CallState state(OwnerGender::female, "de", std::nullopt, std::nullopt);
    state.lines.push_back({false, german});
    expected = rulesTurn(state, german, false);
  }
  ASSERT_TRUE(expected.line);
  EXPECT_EQ(said[1], *expected.line);
}

TEST_F(CallEngineTest, TheRealRecognizerHearsTheCaller) {
  auto transcriber = std::make_shared<SphinxVoiceTranscriber>();
  if (!transcriber->supports("en")) GTEST_SKIP() << "no English speech model here";
  const Samples said = spokenClip(QStringLiteral("I would like to leave a message for her"));
  ASSERT_FALSE(said.empty());
  stage("sphinx-1", CallAudioBuilder().quiet(7000ms).clip(said).samples, "+15557654321 300 A",
        8000);
  const QString folder = dir->filePath("turns");
  SecretaryEngineInputs in =
      inputs("sphinx-1", std::make_unique<WorkerRecognizer>(
                             std::make_unique<FileTurnRecognizer>(transcriber, folder)));
  CallRun run;
  start(run, std::move(in));
  ASSERT_TRUE(finished(run, 90s));
  const CallSummary& s = *run.summary;
  // The words need not be exact: the phone band is hard for this model.
  EXPECT_GE(s.heardTurns + s.unheardTurns, 1);
  EXPECT_TRUE(s.heard);
  EXPECT_GT(s.voiceMs, 1000);
  EXPECT_EQ(s.endedBy, CallEndedBy::caller);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace orlind::app::secretary
