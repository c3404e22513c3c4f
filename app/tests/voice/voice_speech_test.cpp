/*
 * Runs real speech in a loop: text goes through the synthesiser into a WAV, and the recogniser
 * turns that WAV back into words to compare with the text. One fixture owns a temporary folder,
 * the preferences and the speaker; the recognition fixture builds on it and adds a transcriber and
 * input files. Tests are skipped where the machine has no synthesiser or no English model. The
 * last test replaces the recogniser with a counting fake, so it checks only which words are stored
 * and restored, and how often a note is heard.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "harness/session_scope.h"
#include "data/voice/voice_speaker_espeak.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "data/voice/voice_transcripts.h"
#include "data/voice/voice_fallback.h"
#include "data/voice/voice_playback.h"
#include "voice/voice_test_support.h"

namespace orlind::app {
namespace {

const char* kSentence = "hello world this is a test of the speech system";
// What the recogniser's English model hears best of the synthesiser: its American voice counting.
const char* kHeard = "one two three four five six seven";
// Compared exactly with the names the speaker lists; if it is not among them, no preference is set
// and the speaker picks its own English voice.
const char* kHeardVoice = "English (America)";

// The share of the expected words that came back, in any order.
double wordOverlap(const QString& expected, const QString& heard) {
  const QStringList want = expected.toLower().split(' ', Qt::SkipEmptyParts);
  QStringList got = heard.toLower().split(' ', Qt::SkipEmptyParts);
  int hits = 0;
  for (const QString& w : want) {
    // Each match is taken out of the heard list, so a repeated word counts only as often as it was
    // heard: "one one two" against "one two" scores 2 of 3.
    if (got.removeOne(w)) ++hits;
  }
  // An empty expectation scores 0, so it cannot pass a threshold by accident or divide by zero.
  return want.isEmpty() ? 0 : double(hits) / want.size();
}

// Fields of the 44-byte header of a PCM WAV; 0 for anything shorter.
quint32 wavField(const QByteArray& wav, int at) {
  // The highest offset read here is 40, and 40 + 4 is exactly the 44 bytes required.
  if (wav.size() < 44) return 0;
  const QByteArray bytes = wav.mid(at, 4);
  return qFromLittleEndian<quint32>(bytes.constData());
}
// Offset 40 holds the data length only when the data chunk directly follows a 16-byte format
// chunk.
quint32 wavDataBytes(const QByteArray& wav) { return wavField(wav, 40); }
double wavSeconds(const QByteArray& wav) {
  const quint32 rate = wavField(wav, 24);
  // Two bytes a sample, one channel: 32000 data bytes at 16000 Hz give 1.0 second. A zero rate,
  // which a short header also yields, gives 0.
  return rate ? double(wavDataBytes(wav)) / 2 / rate : 0;
}

// Members are destroyed in reverse order, so the speaker goes while its preferences and folder
// still exist.
class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The skip returns from here with `speaker` still null, so a derived SetUp must look at
    // IsSkipped() before using it.
    if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
    prefs = SharedPreferences::open(std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    // The speaker shares `prefs` with the test, which is how a test changes the voice between two
    // calls.
    speaker = std::make_unique<EspeakVoiceSpeaker>(dir.filePath("spoken"), prefs);
  }
  // Reads the whole file at once, because the next speak() deletes it. Empty bytes mean that no
  // file was made or that it could not be read.
  QByteArray spoken(const QString& text, const QString& language = "en") {
    const auto path = speaker->speak(text, language);
    if (!path) return {};
    QFile f(*path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::unique_ptr<EspeakVoiceSpeaker> speaker;
};

TEST_F(Speech, VoicesAreListedPerLanguage) {
  const QStringList en = speaker->voices("en");
  ASSERT_FALSE(en.isEmpty());
  EXPECT_GT(speaker->voices("EN").size(), 0) << "codes are matched without regard to case";
  EXPECT_FALSE(speaker->voices("ru").isEmpty());
  // "e" is only a prefix of a known code and "../en" is a path ending in one; neither may match.
  for (const char* none : {"", "xx", "e", "../en"}) EXPECT_TRUE(speaker->voices(none).isEmpty()) << none;
  for (const QString& v : speaker->voices("ru")) EXPECT_FALSE(en.contains(v)) << qPrintable(v);
}

TEST_F(Speech, SpeakWritesAPrivateWavAnewAndDropsTheLastOne) {
  const auto first = speaker->speak(kSentence, "en");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->startsWith(dir.filePath("spoken") + "/"));
  // Qt reports the file's owner and the current user separately, and here they are the same. Exact
  // equality also rules out any group, other or execute bit.
  EXPECT_EQ(QFile::permissions(*first), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
      << "0600";
  QFile f(*first);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray wav = f.readAll();
  ASSERT_GT(wav.size(), 44);
  EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
  // The length in the header must equal the bytes that really follow it, since wavSeconds() relies
  // on that field.
  EXPECT_EQ(wavDataBytes(wav), quint32(wav.size() - 44));
  EXPECT_GT(wavSeconds(wav), 1.0);
  EXPECT_LT(wavSeconds(wav), 10.0);

  const auto second = speaker->speak("again", "en");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_FALSE(QFile::exists(*first)) << "the last spoken file goes when a new one is made";
  // `second` holds its own copy of the path, so it can still be checked once the speaker is gone.
  speaker.reset();
  EXPECT_FALSE(QFile::exists(*second)) << "and the last one with the speaker";
}

TEST_F(Speech, NothingToSpeakGivesNoFile) {
  EXPECT_FALSE(speaker->speak("", "en"));
  // Text of nothing but white space counts as empty.
  EXPECT_FALSE(speaker->speak("   \n", "en"));
  EXPECT_FALSE(speaker->speak(kSentence, "xx")) << "a language without voices";
  EXPECT_FALSE(EspeakVoiceSpeaker("", prefs).speak(kSentence, "en")) << "no private folder";
}

TEST_F(Speech, TheChosenVoiceIsUsedAndAnUnknownOneFallsBack) {
  const QStringList en = speaker->voices("en");
  // With a single voice, first() and last() would be the same and the comparison below would mean
  // nothing.
  ASSERT_GE(en.size(), 2);
  prefs->setString("speak_voice_en", en.last());
  const QByteArray chosen = spoken(kSentence);
  prefs->setString("speak_voice_en", en.first());
  const QByteArray other = spoken(kSentence);
  ASSERT_FALSE(chosen.isEmpty());
  ASSERT_FALSE(other.isEmpty());
  // The header is left out, so it is the samples that must differ.
  EXPECT_NE(chosen.mid(44), other.mid(44)) << "two voices sound different";
  // The built-in Russian choice is no voice of this synthesiser: its own Russian voice speaks.
  EXPECT_FALSE(spoken("привет, как дела", "ru").isEmpty());
  prefs->setString("speak_voice_en", "no such voice");
  EXPECT_FALSE(spoken(kSentence).isEmpty());
}

// A peer's text is spoken as written: markup in it does not pause or switch voices.
TEST_F(Speech, TextIsNeverReadAsMarkup) {
  // Obeying the break would add 20 seconds of silence, well past the 12 allowed below; reading the
  // tags out as words stays under it.
  const QByteArray pause = spoken(R"(<speak>a<break time="20s"/>b</speak>)");
  ASSERT_FALSE(pause.isEmpty());
  EXPECT_LT(wavSeconds(pause), 12.0) << "the break was obeyed";
}

TEST_F(Speech, LongTextsAreBounded) {
  QString longText;
  while (longText.size() < 3 * EspeakVoiceSpeaker::kMaxChars) longText += "word ";
  const QByteArray wav = spoken(longText);
  ASSERT_FALSE(wav.isEmpty());
  // An overlong text is cut short, not refused: there must be audio, and it may pass the limit by
  // no more than a second.
  EXPECT_LE(wavSeconds(wav), EspeakVoiceSpeaker::kMaxSeconds + 1.0);
}

// Read-aloud: after a note, the next incoming text with a speech language tag plays
// as the speaker's file of it; an untagged text is passed over.
TEST_F(Speech, TheChainReadsATaggedTextAloudAfterANote) {
  QDir().mkpath(dir.filePath("play"));
  // The log outlives the sink that the player owns, and its `current` points to the live sink so
  // the test can send signals from it.
  auto sink = std::make_shared<testing::RecordingSink::Log>();
  VoicePlayer player([sink] { return std::make_unique<testing::RecordingSink>(sink); }, nullptr, nullptr,
                     dir.filePath("play"), nullptr);
  VoicePlaybackNotifier chain(player, prefs, [](std::function<void(bool)> go) { go(false); });
  ChatMessage note;
  note.id = "n";
  note.attachment = Attachment{};
  note.attachment->kind = AttachmentKind::Voice;
  note.attachment->localPath = dir.filePath("n.ogg");
  testing::writeFile(*note.attachment->localPath, testing::oggOpusBytes());
  ChatMessage tagged;
  tagged.id = "t";
  tagged.text = "Read me please";
  tagged.speak = "en-US";
  std::vector<ChatMessage> chat = {note, tagged};
  std::optional<QString> spokenFile;
  // The hooks capture `chat` and `spokenFile` by reference, and both are destroyed before `chain`;
  // that is why the hooks are cleared at the end.
  chain.setHooks(&player, {[&] { return chat; },
                           [&](const ChatMessage& m) -> std::optional<QString> {
                             const auto source = spokenSource(m);
                             // The path is stored for the checks below and handed to the chain in
                             // the same step.
                             return spokenFile = source ? speaker->speak(source->text, source->language)
                                                        : std::nullopt;
                           },
                           nullptr});
  chain.toggle(note, [](bool) {});
  // Signals the end of the note. The checks follow without running the event loop, so the chain
  // must move on within this call.
  sink->current->end();
  ASSERT_TRUE(spokenFile);
  EXPECT_EQ(chain.messageId(), "t");
  EXPECT_TRUE(sink->calls.contains("source " + *spokenFile)) << qPrintable(sink->calls.join(", "));
  EXPECT_TRUE(QFile::exists(*spokenFile));
  chain.clearHooks(&player);
}

// ---- recognition ----------------------------------------------------------------

class Recognition : public Speech {
 protected:
  void SetUp() override {
    Speech::SetUp();
    // A skip in the base SetUp only returns from that function; without this check the lines below
    // would use a null speaker.
    if (IsSkipped()) return;
    if (!transcriber.supports("en")) GTEST_SKIP() << "no English speech model here";
    if (speaker->voices("en").contains(kHeardVoice)) prefs->setString("speak_voice_en", kHeardVoice);
  }
  // The sentence spoken by the synthesiser, as a WAV in the test folder.
  QString sample(const QString& text = kHeard) {
    const QByteArray wav = spoken(text);
    // Each sample gets its own numbered copy, because the speaker deletes its file on the next
    // call while a transcription may still need the earlier one.
    const QString path = dir.filePath(QString("sample-%1.wav").arg(++_n));
    QFile f(path);
    // A missing voice, an unopenable file and a short write all give an empty path, which callers
    // can assert on.
    if (wav.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size()) return {};
    return path;
  }
  QString file(const QByteArray& bytes) {
    // The name has no suffix, so only the contents can tell what the file is.
    const QString path = dir.filePath(QString("input-%1").arg(++_n));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
  }
  SphinxVoiceTranscriber transcriber;
  int _n = 0;
};

TEST_F(Recognition, ModelsArePickedByLanguage) {
  EXPECT_TRUE(transcriber.canTranscribe());
  // Case, the separator and the region make no difference to finding the English model.
  for (const char* yes : {"en", "en-US", "en_us", "EN", "en-GB"}) EXPECT_TRUE(transcriber.supports(yes)) << yes;
  // The path-like entries matter most: "en-us/../en-us" would lead back to "en-us" if it were used
  // as a folder name.
  for (const char* no : {"", "de", "ru", "e", "../en-us", "en-us/../en-us", "/usr"}) {
    EXPECT_FALSE(transcriber.supports(no)) << no;
  }
  QTemporaryDir empty;
  SphinxVoiceTranscriber none(empty.path());
  EXPECT_FALSE(none.canTranscribe());
  EXPECT_EQ(none.modelState(), SpeechModelState::Missing);
  // Good audio in a known language still gives Unsupported, not Failed, when there is no model.
  EXPECT_EQ(none.transcribe(sample(), "en").kind, Transcript::Kind::Unsupported);
}

TEST_F(Recognition, ASpokenSentenceComesBack) {
  const QString wav = sample();
  ASSERT_FALSE(wav.isEmpty());
  const Transcript t = transcriber.transcribe(wav, "en");
  ASSERT_EQ(t.kind, Transcript::Kind::Done);
  EXPECT_FALSE(t.cut);
  // With seven expected words, four found (0.57) pass and three (0.43) do not.
  EXPECT_GE(wordOverlap(kHeard, t.text), 0.5) << qPrintable(t.text);

  // The same as a voice note: Ogg/Opus at 48 kHz.
  const QString opusenc = QStandardPaths::findExecutable("opusenc");
  // Only the Ogg half is left out here; the WAV checks above have already run.
  if (opusenc.isEmpty()) GTEST_SKIP() << "no Opus encoder to make a note";
  const QString ogg = dir.filePath("note.ogg");
  ASSERT_EQ(QProcess::execute(opusenc, {"--quiet", wav, ogg}), 0);
  const Transcript note = transcriber.transcribe(ogg, "en-US");
  ASSERT_EQ(note.kind, Transcript::Kind::Done);
  EXPECT_GE(wordOverlap(kHeard, note.text), 0.5) << qPrintable(note.text);
}

TEST_F(Recognition, UnreadableAudioFailsPlainly) {
  // 27 bytes, the fixed length of an Ogg page header. Its last byte announces 127 segment sizes,
  // but the file ends there.
  QByteArray truncatedOgg = QByteArray("OggS") + QByteArray(1, 0) + QByteArray(2, 2) + QByteArray(20, 0x7f);
  // 24 bytes in all: the format chunk has length zero and no data chunk follows.
  QByteArray wavNoData = QByteArray("RIFF") + QByteArray(4, 0) + "WAVEfmt " + QByteArray(8, 0);
  QByteArray noise(64 * 1024, 0);
  // The pattern is the same on every run (0, 239, 222, ...), so a failure can be repeated. The
  // largest product, about 519 million, fits an int.
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) & 0xff);
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"no file", dir.filePath("missing.ogg")},
      {"a folder", dir.path()},
      {"empty", file({})},
      {"truncated ogg", file(truncatedOgg)},
      {"wav header only", file(wavNoData)},
      {"random bytes", file(noise)},
  };
  for (const auto& c : cases) {
    const Transcript t = transcriber.transcribe(c.path, "en");
    EXPECT_EQ(t.kind, Transcript::Kind::Failed) << c.name;
    EXPECT_TRUE(t.text.isEmpty()) << c.name;
  }
}

TEST_F(Recognition, DecodingIsBoundedAndCancellable) {
  const QString wav = sample();
  // The limit is counted in samples: 10 * 16000 is ten seconds. A null flag means the call cannot
  // be cancelled.
  SpeechAudio whole = decodeSpeechAudio(wav, 10 * 16000, nullptr);
  ASSERT_EQ(whole.error, SpeechAudioError::None);
  EXPECT_FALSE(whole.cut);
  EXPECT_GT(whole.samples.size(), 16000u) << "16 kHz mono: over a second of speech";
  // 8000 samples are half a second, less than the recording holds, so the cap must take effect and
  // be reported as a cut.
  SpeechAudio capped = decodeSpeechAudio(wav, 8000, nullptr);
  EXPECT_TRUE(capped.cut);
  EXPECT_EQ(capped.samples.size(), 8000u);

  // The flag is raised before the calls, so the result does not depend on timing.
  std::atomic<bool> stop{true};
  EXPECT_EQ(decodeSpeechAudio(wav, 160000, &stop).error, SpeechAudioError::Cancelled);
  EXPECT_EQ(transcriber.transcribe(wav, "en", &stop).kind, Transcript::Kind::Cancelled);
}

TEST_F(Recognition, PanelStatesFollowTheRun) {
  auto shared = std::make_shared<SphinxVoiceTranscriber>();
  VoiceTranscripts texts(shared);
  EXPECT_EQ(texts.of("m1").value("state"), "none");
  texts.request("m1", sample(), "en");
  // Read straight after the request, so the state must change inside request() and not when the
  // run begins.
  EXPECT_EQ(texts.of("m1").value("state"), "working");
  texts.request("m2", sample(), "de");
  EXPECT_EQ(texts.of("m2").value("state"), "unsupported") << "no German model";
  texts.request("m3", "", "en");
  EXPECT_EQ(texts.of("m3").value("state"), "unsupported") << "no file on this device";
  // This file is accepted like any other and fails only once a run tries to decode it.
  texts.request("m4", file("not audio"), "en");
  texts.request("m5", sample(), "en");
  // Cancelling resets the state at once, even if the run itself has not ended yet.
  texts.cancel("m5");
  EXPECT_EQ(texts.of("m5").value("state"), "none");

  QTRY_COMPARE_WITH_TIMEOUT(texts.of("m4").value("state").toString(), QString("failed"), 60000);
  QTRY_COMPARE_WITH_TIMEOUT(texts.of("m1").value("state").toString(), QString("done"), 60000);
  EXPECT_GE(wordOverlap(kHeard, texts.of("m1").value("text").toString()), 0.5);
  // First the runs end, then the event loop delivers what they posted, so a late answer for m5
  // would have arrived before the check.
  texts.waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(texts.of("m5").value("state"), "none") << "a cancelled run leaves nothing behind";

  // An unchanged revision shows that the second request left the finished entry alone, although it
  // names a new file.
  const int before = texts.revision();
  texts.request("m1", sample(), "en");
  EXPECT_EQ(texts.revision(), before) << "a finished note is not heard again";
}

// A recogniser that hears the same words in every note at once, and counts its runs.
class CountingTranscriber : public VoiceTranscriber {
 public:
  bool canTranscribe() const override { return true; }
  bool supports(const QString&) const override { return true; }
  Transcript transcribe(const QString&, const QString&, const std::atomic<bool>*) override {
    ++runs;
    // The final `true` is the cut mark, set so that the test can see it survive the restart.
    return {Transcript::Kind::Done, QStringLiteral("see you at the harbour"), true};
  }
  bool downloadModel() override { return true; }
  SpeechModelState modelState() const override { return SpeechModelState::Installed; }
  // Atomic because transcribe() may run on another thread than the one reading the count.
  std::atomic<int> runs{0};
};

// What the recogniser heard is kept with the note: after a restart the panel shows it again,
// with its cut mark, without hearing the note again, even once the note's file is gone.
TEST(VoiceTextsKept, AHeardNoteShowsItsWordsAfterARestartWithoutBeingHeardAgain) {
  MessagingRepositoryHolder repos([] { return std::make_unique<FakeMessagingRepository>(); });
  // The cast is unchecked and holds because the factory above makes exactly this type.
  auto& repo = static_cast<FakeMessagingRepository&>(repos.repository());
  orlind::testing::SessionScope ports{repos};
  // Both VoiceTranscripts below use this one port, so the stored words are what passes from the
  // first to the second.
  auto* kept = &ports.port(voiceTextsPortProvider);
  std::vector<ChatMessage> notes;
  for (const char* id : {"v1", "v2"}) {
    ChatMessage m;
    m.id = id;
    m.chatId = "peer-1";
    m.sentAt = QDateTime::currentDateTimeUtc();
    m.attachment = Attachment{};
    m.attachment->kind = AttachmentKind::Voice;
    m.attachment->localPath = QStringLiteral("/notes/%1.ogg").arg(id);
    notes.push_back(m);
  }
  repo.seedMessages("peer-1", notes);
  auto heard = std::make_shared<CountingTranscriber>();
  const auto stateOf = [](VoiceTranscripts& t, const char* id) { return t.of(id).value("state").toString(); };
  {
    // The inner scope destroys this object and everything it remembers before the second one is
    // made.
    VoiceTranscripts texts(heard, kept);
    texts.request("v1", "/notes/v1.ogg", "en");
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(texts, "v1"), QString("done"), 5000);
    texts.waitForDone();
  }
  ASSERT_EQ(heard->runs, 1);

  VoiceTranscripts again(heard, kept);  // the app started again
  // Kept words are not loaded on construction; the entry stays "none" until someone asks for it.
  EXPECT_EQ(stateOf(again, "v1"), "none");
  // The empty path stands for a lost file, so the words can only come from the port.
  again.request("v1", "", "en");
  QTRY_COMPARE_WITH_TIMEOUT(stateOf(again, "v1"), QString("done"), 5000);
  EXPECT_EQ(again.of("v1").value("text").toString(), "see you at the harbour");
  EXPECT_TRUE(again.of("v1").value("cut").toBool());
  EXPECT_EQ(heard->runs, 1) << "a kept note is not heard again";

  // A note never heard is heard; one whose file is gone and that kept nothing cannot be.
  again.request("v2", "/notes/v2.ogg", "en");
  QTRY_COMPARE_WITH_TIMEOUT(stateOf(again, "v2"), QString("done"), 5000);
  again.waitForDone();
  // The count covers both objects: one run for v1 before the restart and one for v2 after it.
  EXPECT_EQ(heard->runs, 2);
  again.request("v3", "", "en");
  QTRY_COMPARE_WITH_TIMEOUT(stateOf(again, "v3"), QString("unsupported"), 5000);
}

}  // namespace
}  // namespace orlind::app
