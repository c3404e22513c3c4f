/*
 * Turns live microphone samples into timed text and hands it to listeners. Samples are cut into
 * fixed frames, a voice detector groups the frames into utterances, and the clips queue for one
 * worker that recognises them one at a time. Closing raises a generation number, so an answer
 * still under way is dropped when it comes back. A feed that shares pushed samples among listeners
 * and a recognizer that works through a temporary WAV file complete the path.
 */
#include "data/meetings/speech_segments.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "data/secretary/audio_codec.h"
#include "data/secretary/private_folder.h"
#include "data/secretary/serial_worker.h"
#include "data/voice/voice_transcriber.h"

namespace orlind::app {

namespace {

// Multiplied before dividing, because integer division the other way round would give 0: 480
// samples at 16000 a second would make 30 ms.
constexpr qint64 kFrameMs = 1000 * ChunkedSpeechSource::kFrameSamples / ChunkedSpeechSource::kRate;

}  // namespace

// --- PcmFeed ---

struct PcmFeed::State {
  std::vector<std::pair<int, MicrophoneTap::Listener>> listeners;
  // Numbers only count up, so a cancelled subscription can never remove a later listener.
  int next = 0;
};

// The state is shared so that subscriptions can hold it weakly: cancelling one after the feed is
// gone does nothing.
PcmFeed::PcmFeed() : _state(std::make_shared<State>()) {}
PcmFeed::~PcmFeed() = default;

SpeechSubscription PcmFeed::listen(Listener listener) {
  const int id = ++_state->next;
  _state->listeners.emplace_back(id, std::move(listener));
  return SpeechSubscription([weak = std::weak_ptr<State>(_state), id] {
    if (auto s = weak.lock())
      std::erase_if(s->listeners, [id](const auto& l) { return l.first == id; });
  });
}

void PcmFeed::push(std::span<const std::int16_t> pcm16k) {
  if (pcm16k.empty()) return;
  // A listener may cancel itself (or another) from inside; call the ones still subscribed.
  std::vector<int> ids;
  // A listener added during this push is not in the list and hears the next one first.
  for (const auto& l : _state->listeners) ids.push_back(l.first);
  for (int id : ids) {
    auto it = std::find_if(_state->listeners.begin(), _state->listeners.end(),
                           [id](const auto& l) { return l.first == id; });
    if (it == _state->listeners.end()) continue;
    // Copied, because a listener that cancels itself would otherwise destroy the function while it
    // runs.
    auto f = it->second;
    f(pcm16k);
  }
}

bool PcmFeed::listened() const {
  return !_state->listeners.empty();
}

// --- TranscriberClipRecognizer ---

TranscriberClipRecognizer::TranscriberClipRecognizer(std::shared_ptr<VoiceTranscriber> transcriber,
                                                     QString folder)
    : _transcriber(std::move(transcriber)), _folder(std::move(folder)) {}

bool TranscriberClipRecognizer::serves(const QString& language) const {
  return _transcriber && _transcriber->canTranscribe() && _transcriber->supports(language);
}

std::optional<QString> TranscriberClipRecognizer::recognise(const Pcm16& clip16k,
                                                            const QString& language) {
  // Blocks until the transcriber answers, so it belongs on a worker. An empty clip, an unserved
  // language, a failure and blank text all give the same empty result.
  if (clip16k.empty() || !serves(language) || !secretary::makePrivateFolder(_folder))
    return std::nullopt;
  // The counter keeps two clips of the same millisecond apart.
  const QString path = QDir(_folder).filePath(QStringLiteral("meet-utt-%1-%2.wav")
                                                  .arg(QDateTime::currentMSecsSinceEpoch())
                                                  .arg(++_counter));
  std::optional<QString> text;
  if (secretary::writeWav(path, clip16k)) {
    const Transcript t = _transcriber->transcribe(path, language);
    if (t.kind == Transcript::Kind::Done && !t.text.trimmed().isEmpty()) text = t.text.trimmed();
  }
  // Runs whether or not writing and recognising worked, so that recorded speech does not pile up
  // in the folder.
  QFile::remove(path);
  return text;
}

// Empty when there is no data location or the private folder cannot be made.
QString meetingAudioFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  if (base.isEmpty()) return {};
  const QString folder = QDir(base).filePath(QStringLiteral("meeting_audio"));
  return secretary::makePrivateFolder(folder) ? folder : QString();
}

// --- ChunkedSpeechSource ---

ChunkedSpeechSource::ChunkedSpeechSource(std::shared_ptr<MicrophoneTap> tap,
                                         std::shared_ptr<ClipRecognizer> recognizer,
                                         std::function<qint64()> meetingMs, QString language)
    : _tap(std::move(tap)),
      _recognizer(std::move(recognizer)),
      _meetingMs(std::move(meetingMs)),
      _language(std::move(language)),
      _vad(std::make_unique<secretary::EnergyVad>()) {}

ChunkedSpeechSource::~ChunkedSpeechSource() {
  close();
  // The worker finishes the recognition it runs; its answer is dropped with the worker.
  _worker.reset();
}

SpeechSubscription ChunkedSpeechSource::listen(Listener listener) {
  if (_closed || !listener) return {};
  const int id = ++_nextListener;
  _listeners.emplace_back(id, std::move(listener));
  // The microphone is taken only once somebody wants its words.
  if (!_tapSubscription.active() && _tap) {
    _tapSubscription = _tap->listen([this](std::span<const std::int16_t> pcm) { onPcm(pcm); });
  }
  // Cancelling the last listener does not give the microphone back; `close` does that.
  return SpeechSubscription([this, id, gen = std::weak_ptr<int>(_generation)] {
    if (gen.expired()) return;  // the source is gone
    std::erase_if(_listeners, [id](const auto& l) { return l.first == id; });
  });
}

void ChunkedSpeechSource::close(std::function<void()> done) {
  if (!_closed) {
    _closed = true;
    _tapSubscription.cancel();
    // A recognition still out carries the old number and its text is discarded on arrival.
    ++*_generation;
    _listeners.clear();
    _waiting.clear();
    // An utterance cut off here is lost, not recognised.
    _utterance.clear();
    _preroll.clear();
    _partial.clear();
    _inUtterance = false;
  }
  // Called at once, on a repeated close as well, without waiting for a running recognition.
  if (done) done();
}

void ChunkedSpeechSource::onPcm(std::span<const std::int16_t> pcm) {
  if (_closed) return;
  // Carries leftover samples between calls. If a frame were 480 samples, pushes of 300 and 700
  // would go like this: 300 wait, 180 complete the first frame, 480 make a second, and 40 wait for
  // the next push.
  std::size_t i = 0;
  if (!_partial.empty()) {
    const std::size_t need = kFrameSamples - _partial.size();
    const std::size_t take = std::min(need, pcm.size());
    _partial.insert(_partial.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(take));
    i = take;
    if (_partial.size() < static_cast<std::size_t>(kFrameSamples)) return;
    const Pcm16 frame = std::move(_partial);
    _partial.clear();
    onFrame(frame);
  }
  for (; i + kFrameSamples <= pcm.size() && !_closed; i += kFrameSamples)
    onFrame(pcm.subspan(i, kFrameSamples));
  if (!_closed && i < pcm.size())
    _partial.assign(pcm.begin() + static_cast<std::ptrdiff_t>(i), pcm.end());
}

void ChunkedSpeechSource::onFrame(std::span<const std::int16_t> frame) {
  // The frame is the newest audio: it ended now.
  const qint64 end = _meetingMs ? _meetingMs() : 0;
  const qint64 start = end - kFrameMs;
  const auto event = _vad->push(frame);
  if (!_inUtterance) {
    // Recent frames are kept while nobody speaks, because the detector reports speech only after
    // it has begun; without them the first sound would be cut off.
    _preroll.emplace_back(start, Pcm16(frame.begin(), frame.end()));
    while (_preroll.size() > static_cast<std::size_t>(kPrerollFrames)) _preroll.pop_front();
    if (event != secretary::VadEvent::speechStart) return;
    _inUtterance = true;
    // The utterance is timed from the oldest kept frame, which matches the audio put in front of
    // it.
    _utteranceStart = _preroll.front().first;
    for (const auto& [at, f] : _preroll) _utterance.insert(_utterance.end(), f.begin(), f.end());
    _utteranceFrames = static_cast<int>(_preroll.size());
    _voicedFrames = _vad->startFrames;
    _preroll.clear();
    _lastVoicedEnd = end;
    return;
  }
  _utterance.insert(_utterance.end(), frame.begin(), frame.end());
  ++_utteranceFrames;
  // Silence after the last voiced frame stays in the clip but does not extend the segment's end
  // time.
  if (_vad->lastVoiced) {
    _lastVoicedEnd = end;
    ++_voicedFrames;
  }
  if (event == secretary::VadEvent::speechEnd) {
    finishUtterance();
  } else if (_utteranceFrames >= kMaxUtteranceFrames) {
    // Long speech is recognised in pieces; the detector is still in speech, so the next
    // piece starts with the next frame.
    finishUtterance();
    // `finishUtterance` has left the voiced count at zero, so if the speaker stops right after the
    // cut, the silent remainder falls below the minimum and is not recognised.
    _inUtterance = true;
    _utteranceStart = end;
    _lastVoicedEnd = end;
  }
}

void ChunkedSpeechSource::finishUtterance() {
  // The first frame may begin before the meeting clock: a 30 ms frame ending at 20 starts at -10,
  // which becomes 0.
  const qint64 start = std::max<qint64>(0, _utteranceStart);
  const qint64 end = std::max(start, _lastVoicedEnd);
  Pcm16 clip = std::move(_utterance);
  const int voiced = _voicedFrames;
  _utterance.clear();
  _inUtterance = false;
  _utteranceFrames = 0;
  _voicedFrames = 0;
  // Too few voiced frames: a short noise is not worth a recognition.
  if (voiced < kMinVoicedFrames || !_recognizer) return;
  // When recognition falls behind, the oldest waiting clip is dropped and its words never appear,
  // which bounds both memory and delay.
  _waiting.push_back({start, end, std::move(clip)});
  while (_waiting.size() > static_cast<std::size_t>(kMaxWaiting)) _waiting.pop_front();
  startNext();
}

void ChunkedSpeechSource::startNext() {
  // At most one clip is out at a time, so segments are delivered in the order they were spoken.
  if (_closed || _inFlight > 0 || _waiting.empty()) return;
  if (!_worker)
    _worker = std::make_unique<secretary::SerialWorker>(QStringLiteral("orlind-meet-hear"));
  Waiting w = std::move(_waiting.front());
  _waiting.pop_front();
  ++_inFlight;
  const int generation = *_generation;
  // Held by pointer, so copying the task does not copy the samples.
  auto clip = std::make_shared<Pcm16>(std::move(w.clip));
  _worker->ask<std::optional<QString>>(
      [r = _recognizer, clip, language = _language] { return r->recognise(*clip, language); },
      [this, gen = std::weak_ptr<int>(_generation), generation,
       w = std::move(w)](std::optional<QString> text) {
        const auto alive = gen.lock();
        if (!alive) return;
        // Counted down before the check for a closed source, so the count stays right whatever
        // happens to the text.
        --_inFlight;
        if (*alive != generation || _closed) return;
        if (text && !text->trimmed().isEmpty())
          deliver(
              {.startMs = w.startMs, .endMs = w.endMs, .text = text->trimmed(), .lang = _language});
        // Runs after an empty result too, so a clip without words does not hold up the queue.
        startNext();
      });
}

void ChunkedSpeechSource::deliver(const SpokenSegment& segment) {
  std::vector<int> ids;
  for (const auto& l : _listeners) ids.push_back(l.first);
  for (int id : ids) {
    // A listener may close the source from inside its call; the remaining ones then hear nothing
    // more.
    if (_closed) return;
    auto it = std::find_if(_listeners.begin(), _listeners.end(),
                           [id](const auto& l) { return l.first == id; });
    if (it == _listeners.end()) continue;
    auto f = it->second;
    f(segment);
  }
}

}  // namespace orlind::app
