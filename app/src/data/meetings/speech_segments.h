#pragma once

// The person's own speech in a meeting, as recognised segments. A `MicrophoneTap` hands
// over the person's own microphone as 16 kHz mono 16-bit PCM on the event loop (the call
// media pushes into a `PcmFeed`); a `ChunkedSpeechSource` cuts it into utterances by voice
// activity, recognises each one on a worker thread and delivers the words as a
// `SpokenSegment` with its times counted from the start of the meeting.
//
// Privacy contract: a source takes no audio until somebody listens to it, and `close`
// stops everything at once: the tap is let go, the utterance being gathered is dropped and
// the answers of recognitions still running are thrown away. After `close` no segment is
// delivered, ever.
//
// Everything but the recognition itself runs on the thread that made the source.

#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orlind::app {
class VoiceTranscriber;
}
namespace orlind::app::secretary {
class SerialWorker;
class EnergyVad;
}  // namespace orlind::app::secretary

namespace orlind::app {

using Pcm16 = std::vector<std::int16_t>;

// A move-only handle that ends a subscription when cancelled or destroyed.
class SpeechSubscription {
 public:
  SpeechSubscription() = default;
  explicit SpeechSubscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
  SpeechSubscription(SpeechSubscription&& o) noexcept
      : _cancel(std::exchange(o._cancel, nullptr)) {}
  SpeechSubscription& operator=(SpeechSubscription&& o) noexcept {
    if (this != &o) {
      cancel();
      _cancel = std::exchange(o._cancel, nullptr);
    }
    return *this;
  }
  SpeechSubscription(const SpeechSubscription&) = delete;
  SpeechSubscription& operator=(const SpeechSubscription&) = delete;
  ~SpeechSubscription() { cancel(); }

  void cancel() {
    if (auto f = std::exchange(_cancel, nullptr)) f();
  }
  bool active() const { return static_cast<bool>(_cancel); }

 private:
  std::function<void()> _cancel;
};

// One recognised utterance: milliseconds from the start of the meeting, the words, and the
// language code they were recognised in.
struct SpokenSegment {
  qint64 startMs = 0;
  qint64 endMs = 0;
  QString text;
  QString lang;
};

// A source of spoken segments.
class SpeechSegmentSource {
 public:
  using Listener = std::function<void(const SpokenSegment&)>;
  virtual ~SpeechSegmentSource() = default;
  virtual SpeechSubscription listen(Listener listener) = 0;
  // Stops the source; `done` runs (on the source's thread, possibly inside the call) once no
  // further segment can come.
  virtual void close(std::function<void()> done = {}) = 0;
  virtual bool closed() const = 0;
};

// The person's own microphone: 16 kHz mono 16-bit PCM in pieces of any length.
class MicrophoneTap {
 public:
  using Listener = std::function<void(std::span<const std::int16_t>)>;
  virtual ~MicrophoneTap() = default;
  virtual SpeechSubscription listen(Listener listener) = 0;
};

// A tap that whoever holds the microphone's samples pushes into. Listeners come and go;
// a push with nobody listening goes nowhere.
class PcmFeed final : public MicrophoneTap {
 public:
  PcmFeed();
  ~PcmFeed() override;
  SpeechSubscription listen(Listener listener) override;
  void push(std::span<const std::int16_t> pcm16k);
  bool listened() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

// Blocking speech to text of one utterance (16 kHz mono); none when nothing was heard.
class ClipRecognizer {
 public:
  virtual ~ClipRecognizer() = default;
  virtual std::optional<QString> recognise(const Pcm16& clip16k, const QString& language) = 0;
};

// The app's voice transcriber over a clip: the clip is written as a WAV file into a private
// folder (0700), transcribed and deleted again.
class TranscriberClipRecognizer final : public ClipRecognizer {
 public:
  TranscriberClipRecognizer(std::shared_ptr<VoiceTranscriber> transcriber, QString folder);
  std::optional<QString> recognise(const Pcm16& clip16k, const QString& language) override;
  bool serves(const QString& language) const;

 private:
  std::shared_ptr<VoiceTranscriber> _transcriber;
  QString _folder;
  std::atomic<int> _counter{0};  // sources on several workers may share one recogniser
};

// The private folder of the meeting's utterance files, created 0700; empty when it cannot
// be made private.
QString meetingAudioFolder();

class ChunkedSpeechSource final : public SpeechSegmentSource {
 public:
  static constexpr int kRate = 16000;
  static constexpr int kFrameSamples = kRate / 50;  // 20 ms
  // Audio kept from before the detector noticed speech (it needs three voiced frames).
  static constexpr int kPrerollFrames = 10;
  // An utterance longer than this is cut and recognised in pieces.
  static constexpr int kMaxUtteranceFrames = 20 * 50;
  // Utterances with fewer voiced frames than this (clicks, knocks) are not recognised.
  static constexpr int kMinVoicedFrames = 10;
  // Utterances waiting for the recogniser; beyond this the oldest waiting one is dropped so
  // that a slow recogniser cannot make memory grow.
  static constexpr int kMaxWaiting = 8;

  // `meetingMs` gives the current time in milliseconds from the start of the meeting;
  // `language` is the code the speech is recognised in.
  ChunkedSpeechSource(std::shared_ptr<MicrophoneTap> tap,
                      std::shared_ptr<ClipRecognizer> recognizer, std::function<qint64()> meetingMs,
                      QString language = QStringLiteral("en"));
  ~ChunkedSpeechSource() override;

  SpeechSubscription listen(Listener listener) override;
  void close(std::function<void()> done = {}) override;
  bool closed() const override { return _closed; }

  // Whether the tap is held (audio is being taken).
  bool hearing() const { return _tapSubscription.active(); }
  // Utterances handed to the recogniser whose words have not come back.
  int recognising() const { return _inFlight; }

 private:
  void onPcm(std::span<const std::int16_t> pcm);
  void onFrame(std::span<const std::int16_t> frame);
  void finishUtterance();
  void startNext();
  void deliver(const SpokenSegment& segment);

  std::shared_ptr<MicrophoneTap> _tap;
  std::shared_ptr<ClipRecognizer> _recognizer;
  std::function<qint64()> _meetingMs;
  QString _language;
  bool _closed = false;
  SpeechSubscription _tapSubscription;
  std::vector<std::pair<int, Listener>> _listeners;
  int _nextListener = 0;
  std::unique_ptr<secretary::EnergyVad> _vad;
  Pcm16 _partial;                                 // samples short of a whole frame
  std::deque<std::pair<qint64, Pcm16>> _preroll;  // (frame start, frame)
  Pcm16 _utterance;
  bool _inUtterance = false;
  qint64 _utteranceStart = 0;
  qint64 _lastVoicedEnd = 0;
  int _utteranceFrames = 0;
  int _voicedFrames = 0;
  struct Waiting {
    qint64 startMs, endMs;
    Pcm16 clip;
  };
  std::deque<Waiting> _waiting;
  int _inFlight = 0;
  // Bumped by `close`: a recognition answer of an older generation is thrown away.
  std::shared_ptr<int> _generation = std::make_shared<int>(0);
  std::unique_ptr<secretary::SerialWorker> _worker;
};

}  // namespace orlind::app
