// Forwarded calls from the wake to the record, as a person's call runs: the service wakes
// the app for a staged call, the app's own call notifier answers it through the real engine
// factory (the phone link to the test service's caller, pocketsphinx, espeak-ng, the
// service's model relay), and the call ends in the call history and in the owner's own
// chat. Only what this desktop lacks is stood in for: the push channel that wakes it and a
// device that may answer calls; the owner never takes the call.
#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <iostream>

#include "secretary_call/call_history.h"
#include "harness/demo_scope.h"
#include "secretary/secretary_duty.h"
#include "secretary/call_controller.h"
#include "secretary/call_providers.h"
#include "secretary_call/call_recognizer.h"
#include "secretary_call/call_takeover.h"
#include "secretary_call/call_turns.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_replies.h"
#include "secretary/voice_providers.h"
#include "secretary/secretary_model.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/token_store.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_providers.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "harness/test_profile.h"
#include "spoken_clip.h"
#include "pushes/push_registration.h"
#include "pushes/push_service.h"
#include "waking_push.h"

namespace orlind::app::secretary {
namespace {

using namespace std::chrono_literals;
using orlind::testing::AccountsService;
using orlind::testing::QmlHarness;


// The caller speaks with espeak-ng's Klatt voice, which the recogniser's model hears better
// than the app's default voice.
Samples callerSays(const QString& text) { return callerClip(text, u"English (America)+klatt2"_qs); }

Samples silence(std::chrono::milliseconds ms) {
  return Samples(static_cast<std::size_t>(ms.count() * kPhoneRate / 1000), 0);
}

Samples tone(std::chrono::milliseconds ms) {
  Samples out(static_cast<std::size_t>(ms.count() * kPhoneRate / 1000));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * i / kPhoneRate));
  return out;
}

// Word-level edit distance (substitutions, insertions, deletions) of two texts' words.
int wordErrors(const QString& reference, const QString& heard) {
  const QStringList r = normTurnText(reference).split(' ', Qt::SkipEmptyParts);
  const QStringList h = normTurnText(heard).split(' ', Qt::SkipEmptyParts);
  std::vector<int> prev(h.size() + 1), cur(h.size() + 1);
  for (int j = 0; j <= h.size(); ++j) prev[j] = j;
  for (int i = 1; i <= r.size(); ++i) {
    cur[0] = i;
    for (int j = 1; j <= h.size(); ++j)
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[h.size()];
}

// The line as the phone link carries it: G.711 frames, decoded.
Samples overTheLink(const Samples& clip) {
  QByteArray bytes;
  for (const QByteArray& frame : pcmToFrames(clip)) bytes += frame;
  return mulawDecode(bytes);
}

// The normalised correlation of `clip` with `audio` from `at` on (0 when it does not fit).
double likeness(const Samples& audio, std::size_t at, const Samples& clip) {
  if (clip.empty() || at + clip.size() > audio.size()) return 0;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    const double a = audio[at + i], b = clip[i];
    ab += a * b, aa += a * a, bb += b * b;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Where `clip` starts in `audio` (a whole line starts on a frame), and how alike it is there.
std::pair<std::size_t, double> findLine(const Samples& audio, const Samples& clip) {
  // Its first half second narrows the search; the whole line decides.
  const Samples head(clip.begin(), clip.begin() + std::min<std::size_t>(clip.size(), 4000));
  std::size_t best = 0;
  double bestHead = -1;
  for (std::size_t at = 0; at + clip.size() <= audio.size(); at += kFrameBytes) {
    const double l = likeness(audio, at, head);
    if (l > bestHead) bestHead = l, best = at;
  }
  return {best, likeness(audio, best, clip)};
}

class WholeCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new AccountsService(QStringList{u"+15550003001"_qs}); }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service->ready());
    if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
    if (!SphinxVoiceTranscriber().supports(u"en"_qs)) GTEST_SKIP() << "no English speech model";
    // The app's data folder (the call audio's private folder, the connection log) is the
    // test's own.
    oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_qs)));
    ASSERT_TRUE(secretaryAudioFolder().startsWith(dir.path()))
        << secretaryAudioFolder().toStdString();
    prefs->setString(u"server_url"_qs, service->httpUrl);
    usePreferences(scope, prefs);
    scope.overrideWith<TokenStore>(tokenStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureTokenStore>(keychain, QString());
    });
    scope.overrideWith<SecretKeyStore>(secretaryKeyStoreProvider, [this](ProviderScope&) {
      return std::make_unique<SecureModelKeyStore>(keychain, QString());
    });
    scope.overrideWith<MessagingRepositoryHolder>(
        messagingRepositoryProvider,
        [](ProviderScope& s) { return demoMessagingRepositoryHolder(s); });
    scope.overrideWith<SecretaryVoiceCache>(secretaryVoiceCacheProvider, [this](ProviderScope&) {
      return std::make_unique<SecretaryVoiceCache>(dir.filePath(u"voice"_qs));
    });
    scope.overrideWith<PushService>(pushServiceProvider,
                                    [](ProviderScope&) { return std::make_unique<WakingPush>(); });
    scope.overrideWith<SecretaryTakeoverPlatform>(
        secretaryTakeoverPlatformProvider,
        [](ProviderScope&) { return std::make_unique<NoTakeoverPlatform>(); });

    bool stored = false;
    scope.read(tokenStoreProvider).write(service->devices.first().token, [&](SecureResult<void> r) {
      stored = r.has_value();
    });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return stored; }));
    // The owner switched the calls duty on earlier.
    prefs->setBool(SecretaryCallsNotifier::preferenceKey(), true);
    calls = &scope.read(secretaryCallProvider);
    phaseSince.start();
    QObject::connect(calls, &SecretaryCallNotifier::stateChanged, [this] {
      if (!calls->state()) return;
      const SecretaryLive& now = *calls->state();
      if (now.phase != phase) phaseSince.start();
      phase = now.phase;
      lines = now.lines;
    });
  }

  void TearDown() override {
    scope.disposeAll();
    if (oldDataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", oldDataHome);
  }

  QString wavOf(const QString& name, const Samples& audio) {
    const QString path = dir.filePath(name + u".wav"_qs);
    QByteArray bytes = wavBytes(audio);
    const quint32 rate = kPhoneRate, perSecond = 2 * kPhoneRate;
    memcpy(bytes.data() + 24, &rate, 4);
    memcpy(bytes.data() + 28, &perSecond, 4);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    return path;
  }

  // A forwarded call from +15557654321, staged with the service, then the wake for it.
  void call(const QString& id, const Samples& audio, std::chrono::milliseconds tail,
            const QString& fault = u"none"_qs) {
    ASSERT_EQ(service->ask(u"pstn-call %1 %2 +15557654321 300 A %3 %4"_qs.arg(
                  id, wavOf(id, audio), fault, QString::number(tail.count()))),
              u"ok"_qs);
    ASSERT_FALSE(calls->inCall());
    static_cast<WakingPush&>(scope.read(pushServiceProvider)).wake(id);
    ASSERT_TRUE(calls->inCall());
  }

  int secretaryLines() const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const TranscriptLine& l) { return l.secretary; }));
  }
  QStringList textsOf(bool secretary, std::size_t from = 0) const {
    QStringList out;
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].secretary == secretary) out << lines[i].text;
    return out;
  }

  // Waits for the secretary to have said more than `said` lines and then fallen quiet: the
  // call listens, and has listened for a second (a reply's next clause may still be in
  // synthesis when its first has played). A person waits the same way before speaking.
  // The bound is one turn's whole answer: recognition, the reply and its speech, which on a
  // machine running three tests a core takes several times what it takes alone.
  bool answered(int said, std::chrono::seconds within = 120s) {
    return QmlHarness::waitFor(
        [&] {
          return !calls->inCall() ||
                 (calls->state() && secretaryLines() > said && phase == SecretaryPhase::listening &&
                  phaseSince.elapsed() >= 1000);
        },
        within);
  }

  QList<QJsonObject> callEvents() {
    QList<QJsonObject> out;
    for (const QJsonObject& e : scope.read(connectionLogProvider).recentEvents())
      if (e.value("kind").toString() == u"secretary_call") out << e;
    return out;
  }

  std::vector<ChatMessage> ownChat() {
    std::vector<ChatMessage> own;
    bool listed = false;
    // The signed-in test profile is user "u1": its own chat has that id.
    scope.read(messagesPortProvider)
        ->listMessages(u"u1"_qs, 20, std::nullopt, [&](MessagingResult<std::vector<ChatMessage>> r) {
          if (r) own = *r;
          listed = true;
        });
    QmlHarness::waitFor([&] { return listed; });
    return own;
  }

  // What the service heard from the device on the call, decoded from its G.711 frames.
  struct Heard {
    QStringList counts;  // "heard <frames> <odd> <clears> <ends> <others> <ended by>"
    Samples audio;
  };
  Heard heard(const QString& id) {
    const QString path = dir.filePath(id + u"-heard.wav"_qs);
    Heard h;
    h.counts = service->ask(u"pstn-heard %1 %2"_qs.arg(id, path)).value_or(QString()).split(' ');
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
      if (const auto wav = readWav(f.readAll()); wav && wav->second == kPhoneRate)
        h.audio = wav->first;
    }
    return h;
  }

  // The caller's speech left in the call audio's private folder.
  QStringList turnFilesLeft() const {
    return QDir(secretaryAudioFolder()).entryList({u"sec-turn-*"_qs}, QDir::Files | QDir::Hidden);
  }

  static inline AccountsService* service = nullptr;
  QTemporaryDir dir;
  QByteArray oldDataHome;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::signedInProfile(dir);
  MemoryKeychain keychain;
  orlind::testing::DemoScope scope;
  SecretaryCallNotifier* calls = nullptr;
  // The running call as the notifier last showed it.
  std::vector<TranscriptLine> lines;
  SecretaryPhase phase = SecretaryPhase::connecting;
  QElapsedTimer phaseSince;
};

#ifdef ORLIND_E2E_SERVICE

TEST_F(WholeCallTest, AScriptedCallerIsHeardAnsweredAndRecorded) {
  // Short, plain sentences. The second asks after the owner's whereabouts, which the rules
  // refuse; the model answers the others. "order" and "delivery" make it a business call.
  const QStringList script = {
      u"i am calling about my order"_qs, u"when will she be back"_qs,
      u"it is about the delivery"_qs,    u"she can call me back tomorrow"_qs,
      u"thank you goodbye"_qs,
  };
  std::vector<Samples> said;
  for (const QString& line : script) {
    said.push_back(callerSays(line));
    if (said.back().empty()) GTEST_SKIP() << "no Klatt voice here";
  }

  // The caller waits on the line while the secretary greets, then takes turns with her, and
  // hangs up when the test is done: a caller whose patience ran out on a slow machine would
  // end the call before the answer it waits for.
  call(u"whole-1"_qs, silence(200ms), 600s);
  ASSERT_TRUE(answered(0) && calls->inCall()) << "no greeting";
  const QString greetingLine = textsOf(true).value(0);
  struct Turn {
    QString heard;  // the turn's recognised text (more than one line if it was split)
    QStringList answers;
  };
  std::vector<Turn> turns;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::size_t from = lines.size();
    const int before = secretaryLines();
    ASSERT_EQ(service->ask(u"pstn-say whole-1 %1"_qs.arg(wavOf(u"turn-%1"_qs.arg(i), said[i]))),
              u"ok"_qs);
    ASSERT_TRUE(answered(before) && calls->inCall()) << "turn " << i + 1 << " was not answered";
    turns.push_back({textsOf(false, from).join(' '), textsOf(true, from)});
  }
  ASSERT_EQ(service->ask(u"pstn-hangup whole-1"_qs), u"ok"_qs);
  SecretaryCallHistoryNotifier& history = scope.read(secretaryCallHistoryProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !history.records().empty(); }, 20s));
  EXPECT_FALSE(calls->inCall());

  // What was recognised, turn by turn, against the script.
  int errors = 0, words = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const int e = wordErrors(script[i], turns[i].heard);
    const int n = static_cast<int>(script[i].split(' ').size());
    errors += e, words += n;
    std::cout << "turn " << i + 1 << ": said \"" << script[i].toStdString() << "\", heard \""
              << turns[i].heard.toStdString() << "\", word error rate "
              << static_cast<double>(e) / n << "\n";
  }
  const double wer = static_cast<double>(errors) / words;
  std::cout << "word error rate over the call " << wer << " (" << errors << "/" << words << ")\n";
  RecordProperty("word_error_rate", std::to_string(wer));
  // espeak-ng's speech through G.711, folded back into the wideband English model's band: 0.2
  // here today (5 of 25 words). The bound leaves room for a turn cut differently on a loaded
  // machine and catches recognition that went missing or ran away.
  EXPECT_LE(wer, 0.4);

  // Each turn had its answer: the rules refused the question after the owner, the relay's
  // model (which repeats the turn it was given) answered the rest with the recognised words.
  for (std::size_t i = 0; i < turns.size(); ++i) {
    SCOPED_TRACE(script[i].toStdString());
    ASSERT_FALSE(turns[i].answers.isEmpty());
    if (i == 1) {
      EXPECT_EQ(turns[i].answers, QStringList{say(u"private_refuse"_qs, u"en"_qs)});
    } else {
      EXPECT_TRUE(turns[i].answers.last().startsWith(u"Local test model: "_qs))
          << turns[i].answers.last().toStdString();
      EXPECT_TRUE(turns[i].answers.last().endsWith(turns[i].heard.section(' ', -3)))
          << turns[i].answers.last().toStdString();
    }
  }

  // The call's record: the end event, the history and the summary in the owner's own chat.
  const QList<QJsonObject> events = callEvents();
  ASSERT_FALSE(events.isEmpty());
  const QJsonObject end = events.last();
  EXPECT_EQ(end.value("phase").toString(), u"end"_qs) << QJsonDocument(end).toJson().toStdString();
  EXPECT_EQ(end.value("by").toString(), u"caller"_qs);
  EXPECT_EQ(end.value("reason").toString(), u"callerHungUp"_qs);
  EXPECT_EQ(end.value("turns").toInt(), 5);
  EXPECT_EQ(end.value("heard").toInt(), 5);
  EXPECT_EQ(end.value("unheard").toInt(), 0);
  const SecretaryCallRecord& record = history.records().back();
  EXPECT_EQ(record.from, u"+15557654321"_qs);
  EXPECT_EQ(record.category, orlind::app::CallCategory::Business);
  EXPECT_GT(record.seconds, 10);
  std::vector<ChatMessage> own;  // newest first
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !(own = ownChat()).empty(); }));
  ASSERT_EQ(own.size(), 1u);
  const QString summary = own[0].text;
  EXPECT_TRUE(summary.startsWith(u"Secretary · call from +15557654321"_qs))
      << summary.toStdString();
  for (const TranscriptLine& l : lines)
    EXPECT_TRUE(summary.contains(l.text)) << l.text.toStdString();
  EXPECT_TRUE(turnFilesLeft().isEmpty()) << turnFilesLeft().join(' ').toStdString();

  // What the service received decodes to the secretary's speech: the greeting and the
  // rule's line are there as the voice cache kept them for the call, and most of the rest
  // is voiced. (The synthesiser does not say a line the same way twice.)
  const Heard h = heard(u"whole-1"_qs);
  ASSERT_EQ(h.counts.value(0), u"heard"_qs) << h.counts.join(' ').toStdString();
  EXPECT_EQ(h.counts.value(2), u"0"_qs);  // every frame 160 bytes
  EXPECT_EQ(h.counts.value(6), u"hangup"_qs);
  const std::shared_ptr<PcmCache> cache = scope.read(secretaryVoiceCacheProvider).cache();
  // The keys of the call's own voice.
  const DeviceCallVoice keys(secretarySpeaker(secretaryAudioFolder()));
  const auto greeting = cache->get(keys.keyOf(greetingLine, u"en"_qs));
  const auto refusal = cache->get(keys.keyOf(say(u"private_refuse"_qs, u"en"_qs), u"en"_qs));
  ASSERT_TRUE(greeting && refusal);
  EXPECT_GT(likeness(h.audio, 0, overTheLink(*greeting)), 0.99);
  const auto [at, alike] = findLine(h.audio, overTheLink(*refusal));
  EXPECT_GT(alike, 0.99) << "at " << at;
  EXPECT_GT(at, greeting->size());
  EnergyVad vad;
  int frames = 0, voiced = 0;
  for (std::size_t i = 0; i + kFrameBytes <= h.audio.size(); i += kFrameBytes, ++frames) {
    vad.push(std::span(h.audio).subspan(i, kFrameBytes));
    voiced += vad.lastVoiced;
  }
  std::cout << "heard " << frames << " frames from the device, " << voiced << " voiced\n";
  EXPECT_GT(voiced, frames / 2);
}

// A phone link that misbehaves ends the call, and the call still leaves its record: the
// end event, the history and the summary; the notifier takes the next call.
TEST_F(WholeCallTest, AHostileLinkEndsTheCallWithItsRecord) {
  struct Case {
    const char* fault;
    const char* endedBy;  // what the service saw
    bool midTurn;         // the link goes while the caller speaks
  };
  const Case cases[] = {
      {"bad-frames", "hangup", false},   // odd frame sizes first, then the call as staged
      {"huge-control", "closed", true},  // a 16 MB control message halfway
      {"drop", "fault", true},           // the connection drops halfway, without a close
  };
  // The caller speaks over the greeting's end; halfway through the audio they still speak.
  Samples audio = silence(5000ms);
  const Samples speech = tone(7000ms);
  audio.insert(audio.end(), speech.begin(), speech.end());
  SecretaryCallHistoryNotifier& history = scope.read(secretaryCallHistoryProvider);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const QString id = u"hostile-%1"_qs.arg(++n);
    call(id, audio, 2s, QString::fromLatin1(c.fault));
    ASSERT_TRUE(
        QmlHarness::waitFor([&] { return history.records().size() == std::size_t(n); }, 40s));
    EXPECT_FALSE(calls->inCall());
    EXPECT_FALSE(calls->state().has_value());
    EXPECT_EQ(history.records().back().from, u"+15557654321"_qs);
    const QJsonObject end = callEvents().last();
    EXPECT_EQ(end.value("phase").toString(), u"end"_qs);
    EXPECT_EQ(end.value("by").toString(), u"caller"_qs);
    EXPECT_EQ(end.value("reason").toString(), u"callerHungUp"_qs);
    EXPECT_GT(end.value("voice_ms").toInt(), 0);
    if (c.midTurn) EXPECT_EQ(end.value("heard").toInt() + end.value("unheard").toInt(), 0);
    std::vector<ChatMessage> own;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (own = ownChat()).size() == std::size_t(n); }));
    // The newest message of the own chat is this call's summary.
    EXPECT_TRUE(own.front().text.startsWith(u"Secretary · call from +15557654321"_qs))
        << own.front().text.toStdString();
    // The greeting was said; nothing of the caller's speech stays on disk.
    EXPECT_TRUE(lines.size() >= 1 && lines.front().secretary);
    EXPECT_TRUE(turnFilesLeft().isEmpty()) << turnFilesLeft().join(' ').toStdString();
    const Heard h = heard(id);
    EXPECT_EQ(h.counts.value(6), QString::fromLatin1(c.endedBy))
        << h.counts.join(' ').toStdString();
    lines.clear();
  }
}

#endif

}  // namespace
}  // namespace orlind::app::secretary
