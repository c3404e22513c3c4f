// The secretary's ears and voice: a line spoken by espeak-ng at the phone link's rate and
// recognised back by pocketsphinx, languages with no model or voice, hostile audio and WAV
// files, and the voice's memory and disk caches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "secretary_call/call_engine_ports.h"
#include "secretary_call/call_recognizer.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_replies.h"
#include "shell/shared_preferences.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "harness/qt_harness.h"
#include "secretary/spoken_clip.h"

namespace orlind::app::secretary {
namespace {

const QString kSentence = QStringLiteral("one two three four five six seven");

// Callers: espeak-ng's Klatt voice, whose spectrum is nearer a person's than the default
// voice's (which the recogniser's model hears poorly even at full band).
const QString kCaller = QStringLiteral("English (America)+klatt");
const QStringList kCallerLines = {
    "my name is peter and i need to talk to her today",
    "could you tell me when she will be back in the office",
    "we have a problem with the order number you sent us",
    "thank you very much goodbye",
    "one two three four five six seven",
    "hello i would like to speak with anna about the meeting tomorrow",
    "please tell her that the delivery will arrive on monday morning",
    "this is john calling from the bank about your account",
    "can you ask him to call me back as soon as possible",
    "i am calling about the job interview next week",
};

// Word-level edit distance (substitutions, insertions, deletions).
int wordErrors(const QString& reference, const QString& heard) {
  const QStringList r = reference.toLower().split(' ', Qt::SkipEmptyParts);
  const QStringList h = heard.toLower().split(' ', Qt::SkipEmptyParts);
  std::vector<int> prev(h.size() + 1), cur(h.size() + 1);
  for (int j = 0; j <= h.size(); ++j) prev[j] = j;
  for (int i = 1; i <= r.size(); ++i) {
    cur[0] = i;
    for (int j = 1; j <= h.size(); ++j) {
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
    }
    std::swap(prev, cur);
  }
  return prev[h.size()];
}

bool ownerOnly(const QString& folder) {
  return QFileInfo(folder).permissions() ==
         (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
          QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

void feedFrames(CallRecognizer& r, const Samples& audio16k) {
  for (std::size_t at = 0; at < audio16k.size(); at += 320) {
    r.feed(std::span(audio16k).subspan(at, std::min<std::size_t>(320, audio16k.size() - at)));
  }
}

class CallSpeech : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedPreferences::resetForTests();
    prefs = SharedPreferences::open(
        std::make_unique<QSettings>(dir.filePath("p.ini"), QSettings::IniFormat));
  }
  QString folder() const { return dir.filePath("secretary_audio"); }
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
};

TEST_F(CallSpeech, CallersAreHeardOverThePhone) {
  if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
  auto transcriber = std::make_shared<SphinxVoiceTranscriber>();
  if (!transcriber->supports("en")) GTEST_SKIP() << "no English speech model here";

  // The app's own voice says a line at the phone link's rate.
  auto speaker = std::make_shared<EspeakVoiceSpeaker>(folder(), prefs);
  DeviceCallVoice voice(speaker);
  ASSERT_TRUE(voice.hasVoice("en"));
  const auto line = voice.speak(kSentence, "en");
  ASSERT_TRUE(line);
  // About two seconds at 8000 Hz.
  EXPECT_GT(line->size(), 8000u);
  EXPECT_LT(line->size(), 8u * 8000);

  // Callers' lines through G.711 and the engine's doubling, one turn each.
  FileTurnRecognizer ears(transcriber, folder());
  ASSERT_TRUE(ears.start("en"));
  EXPECT_EQ(ears.installedLanguages(), QStringList{"en"});
  int errors = 0, words = 0;
  Samples last;
  for (const QString& said : kCallerLines) {
    last = overThePhone(callerClip(said, kCaller));
    ASSERT_FALSE(last.empty()) << "no voice " << qPrintable(kCaller);
    feedFrames(ears, last);
    const QString heard = ears.endTurn().value_or(QString());
    errors += wordErrors(said, heard);
    words += static_cast<int>(said.split(' ').size());
    std::cout << "said \"" << said.toStdString() << "\", heard \"" << heard.toStdString() << "\"\n";
  }
  const double wer = static_cast<double>(errors) / words;
  std::cout << "word error rate over the phone " << wer << " (" << errors << "/" << words << ")\n";
  RecordProperty("word_error_rate", std::to_string(wer));
  // Debian 12's only English model is wideband: these lines come back at 0.43 with the
  // turn's band folding and level (0.61 when the doubled phone band goes in as it is,
  // 0.32 for the same voice at full band).
  EXPECT_LE(wer, 0.5);

  // A clip re-recognised on request; nothing stays behind in the private folder.
  EXPECT_TRUE(ears.recognizeAs("en", last));
  EXPECT_TRUE(ownerOnly(folder()));
  clearCallAudio(folder());
  EXPECT_TRUE(QDir(folder()).isEmpty(QDir::Files | QDir::Hidden | QDir::System));
}

// What the recogniser really writes (lower case, numbers in words) names the caller and
// has its numbers masked before any model sees it.
TEST_F(CallSpeech, ANameAndANumberAreTakenFromWhatTheRecogniserWrites) {
  if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
  auto transcriber = std::make_shared<SphinxVoiceTranscriber>();
  if (!transcriber->supports("en")) GTEST_SKIP() << "no English speech model here";
  FileTurnRecognizer ears(transcriber, folder());
  ASSERT_TRUE(ears.start("en"));
  const auto hear = [&](const QString& said) {
    feedFrames(ears, overThePhone(callerClip(said, kCaller)));
    const QString heard = ears.endTurn().value_or(QString());
    std::cout << "said \"" << said.toStdString() << "\", heard \"" << heard.toStdString() << "\"\n";
    return heard;
  };

  // Without a model the secretary asks who is calling; the answer is a name in lower case.
  CallState call(OwnerGender::female, "en", std::nullopt, std::nullopt);
  const auto turn = [&](const QString& text) {
    call.lines.push_back({false, text});
    const RuleTurn t = rulesTurn(call, text, false);
    if (t.line) call.lines.push_back({true, *t.line});
    return t.line.value_or(QString());
  };
  EXPECT_EQ(turn(hear("hello")), say("ask_who", "en"));
  const QString name = hear("maria lopez");
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(name, name.toLower()) << "the recogniser writes lower case";
  EXPECT_NE(turn(name), say("ask_who", "en")) << "asked again after \"" << name.toStdString() << '"';
  ASSERT_TRUE(call.who.has_value());
  EXPECT_TRUE(call.who->front().isUpper()) << call.who->toStdString();

  // A number spoken digit by digit comes as words and goes masked.
  const QString number = hear(kSentence);
  EXPECT_FALSE(number.contains(QRegularExpression("[0-9]"))) << "numbers come as words";
  const QString masked = maskDigits(number);
  EXPECT_TRUE(masked.contains("[NUMBER]")) << masked.toStdString();
  const QRegularExpression threeDigits(
      "\\b(?:(?:one|two|three|four|five|six|seven)\\s+){2}(?:one|two|three|four|five|six|seven)\\b");
  EXPECT_FALSE(masked.contains(threeDigits)) << masked.toStdString();
  clearCallAudio(folder());
}

TEST_F(CallSpeech, LanguagesWithoutModelOrVoiceAreNotReady) {
  auto sphinx = std::make_shared<SphinxVoiceTranscriber>();
  FileTurnRecognizer ears(sphinx, folder());
  for (const char* lang : {"", "xx", "../en-us", "en-us/../en-us"}) {
    EXPECT_FALSE(ears.start(lang)) << lang;
    EXPECT_FALSE(ears.switchLanguage(lang)) << lang;
  }
  if (!sphinx->supports("de")) {
    EXPECT_FALSE(ears.start("de"));
    EXPECT_FALSE(ears.installedLanguages().contains("de"));
  }
  // Not started: audio is not kept and nothing is recognised.
  ears.feed(Samples(320, 1000));
  EXPECT_EQ(ears.heldSamples(), 0u);
  EXPECT_FALSE(ears.endTurn());

  FileTurnRecognizer deaf(std::make_shared<NoVoiceTranscriber>(), folder());
  EXPECT_FALSE(deaf.start("en"));
  EXPECT_TRUE(deaf.installedLanguages().isEmpty());
  EXPECT_FALSE(deaf.recognizeAs("en", Samples(16000, 500)));

  DeviceCallVoice mute(std::make_shared<NoVoiceSpeaker>());
  EXPECT_FALSE(mute.hasVoice("en"));
  EXPECT_FALSE(mute.speak("Hello", "en"));
  if (EspeakVoiceSpeaker::available()) {
    DeviceCallVoice voice(std::make_shared<EspeakVoiceSpeaker>(folder(), prefs));
    EXPECT_FALSE(voice.hasVoice("xx"));
    EXPECT_FALSE(voice.hasVoice(""));
    EXPECT_FALSE(voice.speak("Hello", "xx"));
  }
}

// A transcriber that records what it was handed, to see the turn files without a model.
class SeeingTranscriber : public VoiceTranscriber {
 public:
  bool canTranscribe() const override { return true; }
  bool supports(const QString& l) const override { return l == "en" || l == "de"; }
  Transcript transcribe(const QString& path, const QString& language,
                        const std::atomic<bool>*) override {
    QFile f(path);
    seenPath = path;
    seenPerms = QFileInfo(path).permissions();
    const auto wav = f.open(QIODevice::ReadOnly) ? readWav(f.readAll()) : std::nullopt;
    seenSamples = wav ? wav->first.size() : 0;
    seenRate = wav ? wav->second : 0;
    return {Transcript::Kind::Done, QStringLiteral("  heard in %1 ").arg(language), false};
  }
  bool downloadModel() override { return false; }
  SpeechModelState modelState() const override { return SpeechModelState::Installed; }
  QString seenPath;
  QFileDevice::Permissions seenPerms;
  std::size_t seenSamples = 0;
  int seenRate = 0;
};

TEST_F(CallSpeech, TurnsAreBoundedPrivateAndRemoved) {
  auto seeing = std::make_shared<SeeingTranscriber>();
  FileTurnRecognizer ears(seeing, folder());
  ASSERT_TRUE(ears.start("en"));
  EXPECT_EQ(ears.installedLanguages(), (QStringList{"en", "de"}));

  // An empty turn writes no file.
  EXPECT_FALSE(ears.endTurn());
  EXPECT_TRUE(seeing->seenPath.isEmpty());
  ears.feed({});
  EXPECT_FALSE(ears.endTurn());

  // 40 s in 20-ms chunks keeps the last 30 s; one huge chunk keeps its end.
  feedFrames(ears, Samples(40 * 16000, 100));
  EXPECT_EQ(ears.heldSamples(), FileTurnRecognizer::kMaxTurnSamples);
  EXPECT_EQ(ears.endTurn(), QString("heard in en"));
  EXPECT_EQ(seeing->seenSamples, FileTurnRecognizer::kMaxTurnSamples);
  EXPECT_EQ(seeing->seenRate, 16000);
  EXPECT_EQ(seeing->seenPerms, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_TRUE(QFileInfo(seeing->seenPath).fileName().startsWith("sec-turn-"));
  EXPECT_FALSE(QFileInfo::exists(seeing->seenPath));
  EXPECT_TRUE(ownerOnly(folder()));
  ears.feed(Samples(FileTurnRecognizer::kMaxTurnSamples * 2, 7));
  EXPECT_EQ(ears.heldSamples(), FileTurnRecognizer::kMaxTurnSamples);

  // A language switch applies to the next turn; an unknown one is refused.
  EXPECT_FALSE(ears.switchLanguage("ru"));
  EXPECT_TRUE(ears.switchLanguage("de"));
  EXPECT_EQ(ears.endTurn(), QString("heard in de"));
  EXPECT_EQ(ears.recognizeAs("en", Samples(800, 3)), QString("heard in en"));
  EXPECT_EQ(ears.language(), "de");
  EXPECT_FALSE(ears.recognizeAs("en", {}));

  // Stop drops what was held.
  ears.feed(Samples(320, 5));
  ears.stop();
  EXPECT_EQ(ears.heldSamples(), 0u);
  EXPECT_FALSE(ears.endTurn());
  EXPECT_TRUE(QDir(folder()).isEmpty(QDir::Files | QDir::Hidden | QDir::System));

  // A folder that is a link elsewhere is not used.
  QTemporaryDir elsewhere;
  const QString link = dir.filePath("linked");
  ASSERT_TRUE(QFile::link(elsewhere.path(), link));
  FileTurnRecognizer linked(seeing, link);
  EXPECT_FALSE(linked.start("en"));
}

// A speaker that hands back prepared bytes as its WAV file, and counts its calls.
class CannedSpeaker : public VoiceSpeaker {
 public:
  explicit CannedSpeaker(QString folder) : _folder(std::move(folder)) { QDir().mkpath(_folder); }
  QStringList voices(const QString& l) const override {
    return l == "en" || l == "de" ? QStringList{"v"} : QStringList{};
  }
  std::optional<QString> voiceFor(const QString&, const SpeakAs&) const override { return voice; }
  std::optional<QString> speakAs(const QString& text, const QString& l, const SpeakAs& as) override {
    asked = as.voice;
    return speak(text, l);
  }
  std::optional<QString> speak(const QString&, const QString&) override {
    ++calls;
    const QString path = QDir(_folder).filePath(QString("spoken-%1.wav").arg(calls));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return std::nullopt;
    f.write(bytes);
    last = path;
    return path;
  }
  QByteArray bytes;
  int calls = 0;
  QString last;
  std::optional<QString> voice;  // the voice it tells it speaks in
  std::optional<QString> asked;  // the voice the last line was asked in

 private:
  QString _folder;
};

QByteArray wavOf(int rate, int channels, const Samples& interleaved) {
  QByteArray w = wavBytes(interleaved);
  auto put32 = [&w](int at, quint32 v) { qToLittleEndian(v, w.data() + at); };
  auto put16 = [&w](int at, quint16 v) { qToLittleEndian(v, w.data() + at); };
  put16(22, static_cast<quint16>(channels));
  put32(24, static_cast<quint32>(rate));
  put32(28, static_cast<quint32>(rate * channels * 2));
  put16(32, static_cast<quint16>(channels * 2));
  return w;
}

TEST_F(CallSpeech, SynthesisedFilesOfAnyRateOrNoneAtAll) {
  auto speaker = std::make_shared<CannedSpeaker>(folder());
  DeviceCallVoice voice(speaker);
  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<std::size_t> samples;  // at 8000 Hz
  };
  const QByteArray good = wavBytes(Samples(16000, 300));
  const std::vector<Case> cases = {
      {"16 kHz mono", good, 8000},
      {"44.1 kHz stereo", wavOf(44100, 2, Samples(2 * 44100, 300)), 8000},
      {"8 kHz", wavOf(8000, 1, Samples(4000, 300)), 4000},
      {"empty file", QByteArray(), std::nullopt},
      {"garbage", QByteArray(300, 'x'), std::nullopt},
      {"header only", good.left(44).replace(40, 4, QByteArray(4, '\0')), std::nullopt},
      {"rate 0", wavOf(0, 1, Samples(100, 1)), std::nullopt},
      {"cut short", good.left(30), std::nullopt},
      {"huge data size", QByteArray(good).replace(40, 4, QByteArray(4, '\xff')), 8000},
  };
  for (const auto& c : cases) {
    speaker->bytes = c.bytes;
    const auto audio = voice.speak(QString("line %1").arg(c.name), "en");
    EXPECT_EQ(audio.has_value(), c.samples.has_value()) << c.name;
    if (audio && c.samples) {
      EXPECT_NEAR(double(audio->size()), double(*c.samples), 2) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(speaker->last)) << c.name << ": the speaker's file is removed";
  }
}

TEST_F(CallSpeech, LinesAreCachedForTheCallAndOnDisk) {
  auto speaker = std::make_shared<CannedSpeaker>(folder());
  speaker->bytes = wavBytes(Samples(1600, 42));
  const QString cacheDir = dir.filePath("secretary_voice");
  auto disk = std::make_shared<FilePcmCache>(cacheDir);
  auto noVoiceName = [](const QString&) -> std::optional<QString> { return std::nullopt; };
  DeviceCallVoice voice(speaker, disk, noVoiceName);
  EXPECT_EQ(voice.keyOf("Hi", "de"), "de|system|rs2|Hi");

  // Short lines once per call; a long one-off line each time.
  ASSERT_TRUE(voice.speak("Hello", "en"));
  ASSERT_TRUE(voice.speak("Hello", "en"));
  EXPECT_EQ(speaker->calls, 1);
  const QString longLine(81, 'a');
  voice.speak(longLine, "en");
  voice.speak(longLine, "en");
  EXPECT_EQ(speaker->calls, 3);
  EXPECT_TRUE(QDir(cacheDir).isEmpty());

  // A persisted line goes to disk and is found there by the next call's voice.
  voice.persist({"Who is calling?"});
  const auto said = voice.speak("Who is calling?", "en");
  ASSERT_TRUE(said);
  EXPECT_EQ(said->size(), 800u);
  EXPECT_TRUE(ownerOnly(cacheDir));
  DeviceCallVoice next(speaker, disk, noVoiceName);
  next.persist({"Who is calling?"});
  EXPECT_EQ(next.speak("Who is calling?", "en"), said);
  EXPECT_EQ(speaker->calls, 4);

  // Short files are misses; odd byte counts round down.
  const QString key = next.keyOf("Short", "en");
  QFile f(QDir(cacheDir).filePath(FilePcmCache::_name(key)));
  for (const auto& [bytes, samples] :
       std::vector<std::pair<QByteArray, std::optional<std::size_t>>>{
           {QByteArray(), std::nullopt},
           {QByteArray(1, 'x'), std::nullopt},
           {QByteArray(5, 'x'), 2}}) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    const auto got = disk->get(key);
    EXPECT_EQ(got ? std::optional(got->size()) : std::nullopt, samples) << bytes.size();
  }
  EXPECT_EQ(FilePcmCache::_name("x").size(), 68);

  // Retaining one key deletes every other file.
  disk->retain({next.keyOf("Who is calling?", "en")});
  EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files),
            QStringList{FilePcmCache::_name(next.keyOf("Who is calling?", "en"))});
  disk->retain({});
  EXPECT_TRUE(QDir(cacheDir).isEmpty());
  FilePcmCache(dir.filePath("never-made")).retain({});
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("never-made")));
}

// A line kept on disk is played only by a call whose speaker speaks in the voice that said
// it: the warm-up and the call may resolve a language to different voices.
TEST_F(CallSpeech, LinesAreKeyedByTheVoiceThatSpeaksThem) {
  auto speaker = std::make_shared<CannedSpeaker>(folder());
  speaker->bytes = wavBytes(Samples(1600, 42));
  auto disk = std::make_shared<FilePcmCache>(dir.filePath("secretary_voice"));
  speaker->voice = "English (America)";
  DeviceCallVoice first(speaker, disk);
  EXPECT_EQ(first.keyOf("Hi", "en"), "en|English (America)|rs2|Hi");
  first.persist({"Hi"});
  ASSERT_TRUE(first.speak("Hi", "en"));
  speaker->voice = "English (Great Britain)";
  DeviceCallVoice next(speaker, disk);
  next.persist({"Hi"});
  ASSERT_TRUE(next.speak("Hi", "en"));
  EXPECT_EQ(speaker->calls, 2) << "the line kept in the other voice was played";
  // The language's own voice is asked for.
  ASSERT_TRUE(next.speak("Privet", "ru"));
  EXPECT_EQ(speaker->asked, secretaryVoiceOf("ru"));

  if (!EspeakVoiceSpeaker::available()) return;
  const QStringList english = EspeakVoiceSpeaker(folder(), nullptr).voices("en");
  if (english.size() < 2) return;
  // Read-aloud's choice of voice changes what a speaker over those preferences says.
  auto plain = std::make_shared<EspeakVoiceSpeaker>(folder(), nullptr);
  auto chosen = std::make_shared<EspeakVoiceSpeaker>(folder(), prefs);
  prefs->setString("speak_voice_en", english.last());
  EXPECT_EQ(plain->voiceFor("en", {}), english.first());
  EXPECT_EQ(chosen->voiceFor("en", {}), english.last());
  EXPECT_EQ(plain->voiceFor("en", {.voice = english.last(), .gender = VoiceGender::female}),
            english.last() + "+f3");
  EXPECT_FALSE(plain->voiceFor("xx", {}));
  const DeviceCallVoice a(plain, disk), b(chosen, disk);
  EXPECT_NE(a.keyOf("Hi", "en"), b.keyOf("Hi", "en"));
  EXPECT_EQ(a.keyOf("Hi", "en"), "en|" + english.first() + "|rs2|Hi");
}

TEST_F(CallSpeech, WarmUpPreparesTheFixedLinesAndTrimsTheRest) {
  EXPECT_EQ(langFallbackHalves("en"), QStringList{"Please go on in English."});
  const QStringList de = langFallbackHalves("de");
  ASSERT_EQ(de.size(), 2);
  EXPECT_EQ(de.last(), "Please go on in English.");
  EXPECT_FALSE(de.first().contains("English"));
  EXPECT_EQ(fixedLineLang("Please go on in English.", "de"), "en");
  EXPECT_EQ(fixedLineLang(de.first(), "de"), "de");

  const QStringList lines = secretaryFixedLines("de", "Anna", OwnerGender::female, std::nullopt);
  EXPECT_EQ(lines.size(), 1 + 28 + 2);
  for (const QString& l : lines) EXPECT_FALSE(l.contains('{')) << qPrintable(l);

  auto speaker = std::make_shared<CannedSpeaker>(folder());
  speaker->bytes = wavBytes(Samples(1600, 9));
  const QString cacheDir = dir.filePath("secretary_voice");
  auto disk = std::make_shared<FilePcmCache>(cacheDir);
  DeviceCallVoice en(speaker, disk);
  EXPECT_EQ(warmSecretaryVoice(en, disk, "en", "Anna", OwnerGender::female, std::nullopt), 30);
  DeviceCallVoice german(speaker, disk);
  EXPECT_EQ(warmSecretaryVoice(german, disk, "de", "Anna", OwnerGender::female, std::nullopt), 31);
  QStringList expected;
  for (const QString& l : lines)
    expected << FilePcmCache::_name(german.keyOf(l, fixedLineLang(l, "de")));
  expected.removeDuplicates();
  QStringList stored = QDir(cacheDir).entryList(QDir::Files);
  stored.sort();
  expected.sort();
  EXPECT_EQ(stored, expected);

  // No voice: only the English half, stored by the warm-ups before, is ready; every other
  // file is gone.
  DeviceCallVoice mute(std::make_shared<NoVoiceSpeaker>(), disk);
  EXPECT_EQ(warmSecretaryVoice(mute, disk, "ru", "Anna", OwnerGender::female, std::nullopt), 1);
  EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files),
            QStringList{FilePcmCache::_name(mute.keyOf("Please go on in English.", "en"))});
}

// A synthesiser that takes as long as the test says: each line waits until it is let go.
class HeldSpeaker : public VoiceSpeaker {
 public:
  QStringList voices(const QString& l) const override {
    return l == "en" ? QStringList{"v"} : QStringList{};
  }
  std::optional<QString> speak(const QString&, const QString&) override {
    std::unique_lock lock(_m);
    ++started;
    _cv.notify_all();
    _cv.wait(lock, [this] { return _free; });
    return std::nullopt;
  }
  void waitStarted() {
    std::unique_lock lock(_m);
    _cv.wait(lock, [this] { return started > 0; });
  }
  void letGo() {
    std::lock_guard lock(_m);
    _free = true;
    _cv.notify_all();
  }
  int started = 0;

 private:
  std::mutex _m;
  std::condition_variable _cv;
  bool _free = false;
};

TEST_F(CallSpeech, AVoiceCheckIsAnsweredWhileALineIsStillBeingSynthesised) {
  // The engine bounds the check (the fallback to English waits 1.5 s for it): queued
  // behind a slow synthesis, it would read as "no voice" and the step would be lost.
  auto speaker = std::make_shared<HeldSpeaker>();
  std::optional<bool> spoke, english, german;
  {
    WorkerCallVoice voice(std::make_shared<DeviceCallVoice>(speaker));
    voice.speak("a long greeting", "en",
                [&](std::optional<CallAudio> a) { spoke = a.has_value(); });
    speaker->waitStarted();
    voice.hasVoice("en", [&](bool b) { english = b; });
    voice.hasVoice("de", [&](bool b) { german = b; });
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return english && german; },
                                                     std::chrono::seconds(10)));
    EXPECT_FALSE(spoke.has_value()) << "the synthesis is still held";
    EXPECT_EQ(english, std::optional(true));
    EXPECT_EQ(german, std::optional(false));
    speaker->letGo();
    EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return spoke.has_value(); }));
  }
}

}  // namespace
}  // namespace orlind::app::secretary
