// The own speech of a meeting: English lines spoken by espeak-ng into the microphone tap,
// cut by voice activity and recognised by pocketsphinx into timed segments; a closed
// source lets the microphone go and delivers nothing more, not even a recognition that
// was under way.
#include "data/meetings/speech_segments.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "data/meetings/secretary_session.h"
#include "data/voice/voice_transcriber_sphinx.h"
#include "harness/qt_harness.h"
#include "secretary/spoken_clip.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

const QString kVoice = QStringLiteral("English (America)+klatt");
const QStringList kLines = {
    "good morning everyone let us start the meeting",
    "the budget for next year is ready",
    "we need two more people for the project",
    "please send me the report by friday",
    "thank you all see you next week",
};

// A line in espeak-ng's voice at the microphone's 16000 Hz.
Pcm16 micClip(const QString& text) {
  // This clip is used for its length alone: at 8000 Hz it tells how long the line lasts, from
  // which the rate of the second synthesis below is worked out.
  const secretary::Samples at8k = secretary::callerClip(text, kVoice);  // starts the synthesiser
  if (at8k.empty()) return {};
  struct Sink {
    // Called repeatedly with pieces of the audio; the target vector travels in the events' user
    // data. Returning 0 lets the synthesis go on, 1 would abort it.
    static int collect(short* pcm, int n, espeak_EVENT* events) {
      auto* out = events ? static_cast<Pcm16*>(events->user_data) : nullptr;
      if (out && pcm && n > 0) out->insert(out->end(), pcm, pcm + n);
      return 0;
    }
  };
  Pcm16 native;
  if (espeak_SetVoiceByName(kVoice.toUtf8().constData()) != EE_OK) return {};
  espeak_SetSynthCallback(&Sink::collect);
  const QByteArray utf8 = text.toUtf8();
  // The size counts the terminating zero. The last argument comes back as user_data in the
  // callback, so native must stay alive until the synthesis has finished.
  espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
               nullptr, &native);
  // Waits for the synthesis to finish; before that native may be incomplete, and the callback must
  // not be removed.
  espeak_Synchronize();
  espeak_SetSynthCallback(nullptr);
  // The synthesiser's rate follows from the two lengths; linear interpolation to 16000 Hz.
  const double step = double(native.size()) / (2.0 * double(at8k.size()));
  // Twice the samples of the 8000 Hz clip make the same duration at 16000 Hz. If one second came
  // natively as 22050 samples, step would be 1.378125, and output sample 100 would read position
  // 137.8125: 0.1875 of sample 137 plus 0.8125 of sample 138.
  Pcm16 out(at8k.size() * 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const double x = double(i) * step;
    // Keeps the index on the last sample if rounding carries the position past the end; next then
    // repeats that sample.
    const size_t k = std::min(size_t(x), native.size() - 1);
    const double f = x - double(k);
    const double next = k + 1 < native.size() ? native[k + 1] : native[k];
    out[i] = std::int16_t(std::lround(native[k] * (1 - f) + next * f));
  }
  return out;
}

// Word-level edit distance, ignoring case: the fewest words dropped, added or replaced. "we need
// two more" heard as "we need to more" gives 1. Two rows suffice, as a cell depends just on the
// row above and its left neighbour.
int wordErrors(const QString& reference, const QString& heard) {
  const QStringList r = reference.toLower().split(' ', Qt::SkipEmptyParts);
  const QStringList h = heard.toLower().split(' ', Qt::SkipEmptyParts);
  std::vector<int> prev(h.size() + 1), cur(h.size() + 1);
  // Against an empty reference, each of the j heard words is one insertion.
  for (int j = 0; j <= h.size(); ++j) prev[j] = j;
  for (int i = 1; i <= r.size(); ++i) {
    cur[0] = i;
    for (int j = 1; j <= h.size(); ++j)
      cur[j] =
          std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
    // The finished row becomes prev, which is why the result is read from prev, also when the
    // reference has no words and the loop never runs.
    std::swap(prev, cur);
  }
  return prev[h.size()];
}

// The microphone as the call gives it: pieces of 10 ms and odd sizes, the meeting's clock
// moving with the audio.
struct Mic {
  std::shared_ptr<PcmFeed> feed = std::make_shared<PcmFeed>();
  qint64 samples = 0;
  // Time is derived from the samples played, 16 per millisecond, so the tests run faster than real
  // time and their times do not depend on the machine.
  qint64 nowMs() const { return samples * 1000 / 16000; }
  void play(const Pcm16& audio) {
    size_t at = 0;
    // Pieces alternate between 160 samples (10 ms) and 333, the last one cut to what is left, so a
    // source that counts on pieces of one size would fail here.
    for (size_t piece = 160; at < audio.size(); piece = piece == 160 ? 333 : 160) {
      const size_t n = std::min(piece, audio.size() - at);
      // Counted before the push, so a clock read during the push already includes this piece.
      samples += qint64(n);
      feed->push(std::span(audio).subspan(at, n));
      at += n;
    }
  }
  void quiet(int ms) {
    // At 16 samples per millisecond; the values stay between -30 and 30, quiet enough to count as
    // a pause, and are the same on each run.
    Pcm16 hiss(size_t(ms) * 16);
    for (size_t i = 0; i < hiss.size(); ++i)
      hiss[i] = std::int16_t((i * 7919) % 61) - 30;  // room noise
    play(hiss);
  }
};

TEST(SpeechSegments, SpokenEnglishComesBackAsTimedSegments) {
  // A machine without the synthesiser or the speech model skips the test instead of failing it.
  if (!EspeakVoiceSpeaker::available()) GTEST_SKIP() << "no speech synthesiser here";
  auto transcriber = std::make_shared<SphinxVoiceTranscriber>();
  if (!transcriber->supports("en")) GTEST_SKIP() << "no English speech model here";
  QTemporaryDir dir;
  const QString folder = dir.filePath("meeting_audio");
  Mic mic;
  // The clock lambda holds a reference to mic, so mic is declared before the source and outlives
  // it.
  ChunkedSpeechSource source(mic.feed,
                             std::make_shared<TranscriberClipRecognizer>(transcriber, folder),
                             [&mic] { return mic.nowMs(); });
  // Nobody listens yet: the microphone is not taken.
  EXPECT_FALSE(mic.feed->listened());
  std::vector<SpokenSegment> heard;
  auto subscription = source.listen([&heard](const SpokenSegment& s) { heard.push_back(s); });
  EXPECT_TRUE(mic.feed->listened());

  std::vector<std::pair<qint64, qint64>> spokenAt;
  mic.quiet(1000);
  for (const QString& line : kLines) {
    const Pcm16 clip = micClip(line);
    ASSERT_FALSE(clip.empty()) << "no voice " << qPrintable(kVoice);
    // Taken from the same clock that the source uses, so segment times can be compared with these
    // directly.
    const qint64 start = mic.nowMs();
    mic.play(clip);
    spokenAt.emplace_back(start, mic.nowMs());
    // The pause is long enough to end the utterance, so that each line comes back as a segment of
    // its own.
    mic.quiet(1500);
  }
  // Waits for the recogniser to be idle too, not just for enough segments, so that a surplus one
  // already under way shows up in the count below.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return heard.size() >= size_t(kLines.size()) && source.recognising() == 0; },
      std::chrono::seconds(120)));
  ASSERT_EQ(heard.size(), size_t(kLines.size()));

  int errors = 0, words = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    const SpokenSegment& s = heard[i];
    std::cout << "said \"" << kLines[int(i)].toStdString() << "\", heard \"" << s.text.toStdString()
              << "\" at " << s.startMs << "-" << s.endMs << " ms (spoken " << spokenAt[i].first
              << "-" << spokenAt[i].second << ")\n";
    // Errors are summed over all lines before dividing, so a line weighs by its number of words.
    errors += wordErrors(kLines[int(i)], s.text);
    words += int(kLines[int(i)].split(' ').size());
    EXPECT_EQ(s.lang, "en");
    // Times from the start of the meeting, within a quarter second of the speech (the
    // synthesiser's own lead-in and tail are quiet).
    EXPECT_GE(s.startMs, spokenAt[i].first - 250);
    EXPECT_LE(s.endMs, spokenAt[i].second + 250);
    EXPECT_LT(s.startMs, s.endMs);
  }
  const double wer = double(errors) / words;
  std::cout << "word error rate at the microphone " << wer << " (" << errors << "/" << words
            << ")\n";
  RecordProperty("word_error_rate", std::to_string(wer));
  // The lines have 37 words together: 14 errors give 0.378 and pass, 15 give 0.405 and fail.
  EXPECT_LE(wer, 0.4);
  // The utterance files were private and are gone.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

// A recogniser that answers only when the test lets it.
class GatedRecognizer final : public ClipRecognizer {
 public:
  // Blocks the calling thread until open(), so the source has to call it away from the test's
  // thread, or the test would hang. The call is counted before the wait, so started() includes one
  // still under way.
  std::optional<QString> recognise(const Pcm16& clip, const QString&) override {
    std::unique_lock lock(_m);
    ++_started;
    _cv.notify_all();
    _cv.wait(lock, [this] { return _open; });
    return QStringLiteral("words of %1 samples").arg(clip.size());
  }
  // The gate is never shut again: later calls return at once.
  void open() {
    std::lock_guard lock(_m);
    _open = true;
    _cv.notify_all();
  }
  int started() {
    std::lock_guard lock(_m);
    return _started;
  }

 private:
  std::mutex _m;
  std::condition_variable _cv;
  bool _open = false;
  int _started = 0;
};

// A tone loud enough to be speech for the detector.
Pcm16 tone(int ms) {
  Pcm16 out(size_t(ms) * 16);
  // An amplitude of 8000 against the 30 of the room noise; 0.3 radians per sample is about 764 Hz
  // at 16000 Hz.
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::int16_t(8000 * std::sin(double(i) * 0.3));
  return out;
}

TEST(SpeechSegments, ClosingStopsEverythingAtOnce) {
  Mic mic;
  auto gate = std::make_shared<GatedRecognizer>();
  auto source =
      std::make_shared<ChunkedSpeechSource>(mic.feed, gate, [&mic] { return mic.nowMs(); });
  std::vector<SpokenSegment> heard;
  auto subscription = source->listen([&heard](const SpokenSegment& s) { heard.push_back(s); });
  mic.quiet(500);
  mic.play(tone(800));
  mic.quiet(600);       // the utterance ends and goes to the recogniser
  mic.play(tone(300));  // the next one is being gathered
  // Recognition begins on another thread, so its start has to be waited for. Closing before that
  // would not test an answer under way.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return gate->started() == 1; }));
  EXPECT_EQ(source->recognising(), 1);

  bool closed = false;
  // The callback has to run before close() returns, although the recogniser is still blocked: the
  // flag is checked next without any waiting.
  source->close([&closed] { closed = true; });
  EXPECT_TRUE(closed);
  EXPECT_FALSE(mic.feed->listened());
  // On an open source this pause would end the second utterance and send it to the recogniser,
  // making started() 2 at the end.
  mic.quiet(600);
  gate->open();
  // The answer under way comes back and is thrown away; nothing else is recognised.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return source->recognising() == 0; }));
  // The condition never holds, so this simply lets 100 ms pass, in which a late segment could
  // still arrive.
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(gate->started(), 1);
  // A closed source cannot be listened to again; the subscription it hands out is inactive.
  EXPECT_FALSE(source->listen([](const SpokenSegment&) {}).active());
}

TEST(SpeechSegments, KnocksAreSkippedAndLongSpeechIsCut) {
  Mic mic;
  auto gate = std::make_shared<GatedRecognizer>();
  // Opened beforehand, so that recognition returns at once and just the cutting is tested.
  gate->open();
  ChunkedSpeechSource source(mic.feed, gate, [&mic] { return mic.nowMs(); });
  std::vector<SpokenSegment> heard;
  auto subscription = source.listen([&heard](const SpokenSegment& s) { heard.push_back(s); });
  mic.quiet(500);
  mic.play(tone(100));  // a knock
  mic.quiet(1000);
  const qint64 from = mic.nowMs();
  mic.play(tone(25'000));
  const qint64 to = mic.nowMs();
  mic.quiet(1000);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return heard.size() == 2 && source.recognising() == 0; }));
  // The knock never reached the recogniser; it was dropped for its length, not for an empty
  // answer.
  EXPECT_EQ(gate->started(), 2);
  // Speech of 25 s is cut at about 20 s. The second segment starts exactly where the first ends
  // and holds the remaining 5 s, so no time is lost or counted twice at the cut.
  const qint64 cut = heard[0].endMs;
  EXPECT_NEAR(double(heard[0].startMs), double(from), 250);
  EXPECT_NEAR(double(cut - heard[0].startMs), 20'000, 250);
  EXPECT_EQ(heard[1].startMs, cut);
  EXPECT_NEAR(double(heard[1].endMs), double(to), 100);
}

TEST(SpeechSegments, TheSecretaryTakesTheMicrophoneOnlyWhileAgreed) {
  Mic mic;
  auto gate = std::make_shared<GatedRecognizer>();
  gate->open();
  ConsentAsk ask;
  ask.meeting = "m1";
  ask.organizer = "org";
  ask.participants = {"me"};
  std::vector<std::shared_ptr<const TranscriptPart>> parts;
  ParticipantSecretary secretary(
      ask, "me", "Me", [] { return qint64(0); },
      [&parts](const QString&, const MeetingMessage& m, const QString&, DoneReply done) {
        if (auto* p = m.as<TranscriptPart>()) parts.push_back(std::make_shared<TranscriptPart>(*p));
        done({});
      });
  auto early =
      std::make_shared<ChunkedSpeechSource>(mic.feed, gate, [&mic] { return mic.nowMs(); });
  // Without an agreement the secretary not only refuses the source but closes it, so the
  // microphone is free and a new source is needed after agreeing.
  EXPECT_FALSE(secretary.attachSource(early));
  EXPECT_TRUE(early->closed());
  EXPECT_FALSE(mic.feed->listened());

  secretary.answer(ConsentAnswer::Agree);
  auto source =
      std::make_shared<ChunkedSpeechSource>(mic.feed, gate, [&mic] { return mic.nowMs(); });
  ASSERT_TRUE(secretary.attachSource(source));
  EXPECT_TRUE(mic.feed->listened());
  mic.quiet(500);
  mic.play(tone(800));
  mic.quiet(600);
  // The recognised segment is waiting in the secretary and has not been sent yet, which is what
  // the decline below acts on.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return secretary.pending().size() == 1; }));
  secretary.answer(ConsentAnswer::Decline);
  EXPECT_FALSE(mic.feed->listened());
  EXPECT_TRUE(source->closed());
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(50));
  // Declining after having agreed drops the waiting segment: the one part sent is the final one,
  // and it is empty.
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(parts[0]->isFinal);
  EXPECT_TRUE(parts[0]->segments.empty());
}

}  // namespace
}  // namespace orlind::app
