/*
 * Turns an expert's answer into sound: a worker thread synthesises a WAV file and reads its
 * samples, then the owner's thread converts them to the output's format and plays them. Two
 * counters, one for sounds and one for requests, let a late result of something already replaced
 * be recognised and dropped. The microphone wrapper is separate: it swaps samples for silence
 * while a predicate given by its caller says the voice is heard.
 */
#include "features/meetings/expert_voice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <cmath>

#include "secretary_call/call_engine_ports.h"
#include "data/secretary/audio_codec.h"
#include "data/voice/voice_speaker.h"

namespace orlind::app {

namespace {

// Synthesised answers are far below this; a bigger file is not read.
constexpr qint64 kMaxWavBytes = 64LL * 1024 * 1024;

}  // namespace

QByteArray pcmForOutput(const std::vector<std::int16_t>& in, int rate, const QAudioFormat& f) {
  const int outRate = f.sampleRate() > 0 ? f.sampleRate() : rate;
  const int channels = std::max(1, f.channelCount());
  // The frame count keeps the duration: 16000 samples at 16000 Hz become 48000 frames at 48000 Hz.
  const std::size_t frames =
      in.empty()
          ? 0
          : static_cast<std::size_t>(std::llround(double(in.size()) * outRate / std::max(1, rate)));
  const int width = f.bytesPerSample();
  if (width <= 0 || rate <= 0 || outRate <= 0) return {};
  QByteArray out(static_cast<qsizetype>(frames * channels * width), Qt::Uninitialized);
  char* p = out.data();
  for (std::size_t i = 0; i < frames; ++i) {
    // The place of output frame i in the input. From 16000 to 48000 Hz, frame 4 falls at 1.33, a
    // third of the way from sample 1 to sample 2.
    const double at = double(i) * rate / outRate;
    const std::size_t k = std::min(static_cast<std::size_t>(at), in.size() - 1);
    // Both neighbours are clamped to the last sample, so frames past it repeat it instead of
    // reading beyond the vector.
    const std::size_t k2 = std::min(k + 1, in.size() - 1);
    const double frac = at - double(k);
    // The value runs from -1.0 to just under 1.0, and each format below scales it to its own
    // range: for UInt8, silence gives 128 and -1.0 gives 1.
    const double v = (in[k] * (1.0 - frac) + in[k2] * frac) / 32768.0;
    for (int c = 0; c < channels; ++c) {
      switch (f.sampleFormat()) {
        case QAudioFormat::UInt8:
          *reinterpret_cast<quint8*>(p) = static_cast<quint8>(std::lround(v * 127.0 + 128.0));
          break;
        case QAudioFormat::Int32:
          *reinterpret_cast<qint32*>(p) = static_cast<qint32>(std::lround(v * 2147483647.0));
          break;
        case QAudioFormat::Float:
          *reinterpret_cast<float*>(p) = static_cast<float>(v);
          break;
        default:
          *reinterpret_cast<qint16*>(p) = static_cast<qint16>(std::lround(v * 32767.0));
          break;
      }
      p += width;
    }
  }
  return out;
}

// ---- the audio output ----

SpeakerAudioOut::SpeakerAudioOut(QObject* parent) : ExpertAudioOut(parent) {}

SpeakerAudioOut::~SpeakerAudioOut() {
  stop();
}

void SpeakerAudioOut::play(std::vector<std::int16_t> samples, int rate) {
  stop();
  // Taken after stop() has bumped the counter, so the number belongs to this sound and an end
  // still queued for an earlier one no longer matches.
  const quint64 sound = _sound;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || samples.empty() || rate <= 0) {
    // Nothing to play on: the answer is over at once.
    QMetaObject::invokeMethod(
        this,
        [this, sound] {
          // Queued, so play() returns before `finished` arrives; a stop or another play in between
          // changes the number and cancels it.
          if (sound == _sound) emit finished();
        },
        Qt::QueuedConnection);
    return;
  }
  QAudioFormat format;
  format.setSampleRate(rate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  // Mono 16-bit at the source's own rate needs no resampling; a device that refuses it gets its
  // preferred format, and pcmForOutput does the conversion.
  if (!device.isFormatSupported(format)) format = device.preferredFormat();
  _buffer = std::make_unique<QBuffer>();
  _buffer->setData(pcmForOutput(samples, rate, format));
  _buffer->open(QIODevice::ReadOnly);
  _sink = std::make_unique<QAudioSink>(device, format);
  QAudioSink* sink = _sink.get();
  connect(sink, &QAudioSink::stateChanged, this, [this, sink, sound](QAudio::State state) {
    // Idle means the buffer has run dry, and stopped also covers a device error; either one ends
    // the sound.
    if (state != QAudio::IdleState && state != QAudio::StoppedState) return;
    // Not inside the sink's own signal: the sink goes with `stop`.
    QMetaObject::invokeMethod(
        this,
        [this, sink, sound] {
          // A newer sink could be given the same address, so the number is compared too. If idle
          // and stopped both queued a call, the stop() of the first makes the second one fail
          // here, and `finished` is emitted once.
          if (_sink.get() != sink || sound != _sound) return;
          stop();
          emit finished();
        },
        Qt::QueuedConnection);
  });
  sink->start(_buffer.get());
}

void SpeakerAudioOut::stop() {
  ++_sound;
  if (_sink) {
    // Disconnected first, because stopping the sink changes its state and that must not count as
    // the end of the audio.
    _sink->disconnect(this);
    _sink->stop();
  }
  // The sink reads from the buffer, so it goes first.
  _sink.reset();
  _buffer.reset();
}

// ---- the microphone while the voice is heard ----

namespace {

class VoiceDeafMicrophone final : public MicrophoneTap {
 public:
  VoiceDeafMicrophone(std::shared_ptr<MicrophoneTap> microphone, std::function<bool()> heard)
      : _microphone(std::move(microphone)), _heard(std::move(heard)) {}
  SpeechSubscription listen(Listener listener) override {
    // The lambda keeps its own copies of the listener and the predicate and does not depend on
    // this wrapper staying alive.
    return _microphone->listen(
        [listener = std::move(listener), heard = _heard](std::span<const std::int16_t> pcm) {
          if (!listener) return;
          if (heard && heard()) {
            // A chunk is silenced as a whole and keeps its length: 320 samples become 320 zeros.
            const std::vector<std::int16_t> quiet(pcm.size(), 0);
            return listener(quiet);
          }
          listener(pcm);
        });
  }

 private:
  std::shared_ptr<MicrophoneTap> _microphone;
  std::function<bool()> _heard;
};

}  // namespace

std::shared_ptr<MicrophoneTap> withoutExpertVoice(std::shared_ptr<MicrophoneTap> microphone,
                                                  std::function<bool()> expertHeard) {
  // No microphone stays no microphone, so the caller can still tell.
  if (!microphone) return nullptr;
  return std::make_shared<VoiceDeafMicrophone>(std::move(microphone), std::move(expertHeard));
}

// ---- the voice ----

DeviceExpertVoice::DeviceExpertVoice(Parts parts)
    : _p(std::move(parts)),
      _worker(std::make_unique<secretary::SerialWorker>(QStringLiteral("orlind-expert-say"))) {
  if (_p.out) {
    // The output is shared and may outlive this voice, so the handler checks the token before it
    // touches `this`.
    QObject::connect(_p.out.get(), &ExpertAudioOut::finished, _p.out.get(),
                     [w = std::weak_ptr<bool>(_alive), this] {
                       if (!w.expired()) _playing = false;
                     });
  }
}

DeviceExpertVoice::~DeviceExpertVoice() {
  // The token goes first: a reply or a `finished` that arrives from here on finds it expired.
  _alive.reset();
  _worker.reset();  // the synthesis under way finishes; its answer is dropped
  if (_p.out) _p.out->stop();
}

void DeviceExpertVoice::speak(const ExpertAnswer& answer, const QString& language,
                              const QString& gender) {
  // Stops before the checks below, so an answer with nothing to say still silences the one being
  // spoken.
  stop();
  const QString text = answer.text.trimmed();
  if (text.isEmpty() || language.isEmpty() || !_p.speaker) return;
  Job job{.text = text,
          .language = language,
          .voice = _p.voiceOf ? _p.voiceOf(language) : std::nullopt,
          .female = gender == QLatin1String("female")};
  // One synthesis at a time; only the newest answer waits for the one under way.
  if (_synthesising) {
    _next = std::move(job);
    return;
  }
  run(std::move(job));
}

void DeviceExpertVoice::stop() {
  // A synthesis under way is not interrupted: the new generation only makes its result stale, and
  // _synthesising stays true until it arrives, so a speak() in the meantime waits in _next.
  ++_generation;
  _next.reset();
  if (_playing && _p.out) _p.out->stop();
  _playing = false;
}

void DeviceExpertVoice::run(Job job) {
  _synthesising = true;
  // Taken when the job starts, not when it was queued. A stop() in between would have emptied
  // _next, so a job that gets here is still wanted.
  const quint64 generation = _generation;
  const QString language = job.language;
  _worker->ask<Audio>(
      [speaker = _p.speaker, job = std::move(job)] {
        Audio audio;
        // Kept apart from a failed synthesis: only the lack of a voice is logged.
        if (speaker->voices(job.language).isEmpty()) {
          audio.noVoice = true;
          return audio;
        }
        const auto path = speaker->speakAs(
            job.text, job.language,
            SpeakAs{job.voice, job.female ? VoiceGender::female : VoiceGender::any});
        if (!path) return audio;
        QFile file(*path);
        // An oversized or unreadable file leaves the samples empty, which plays nothing, and is
        // still removed below.
        if (file.size() <= kMaxWavBytes && file.open(QIODevice::ReadOnly)) {
          if (auto wav = secretary::readWav(file.readAll()); wav && wav->second > 0) {
            audio.samples = std::move(wav->first);
            audio.rate = wav->second;
          }
        }
        // The spoken words do not stay on disk.
        QFile::remove(*path);
        return audio;
      },
      [this, w = std::weak_ptr<bool>(_alive), generation, language](Audio audio) {
        if (w.expired()) return;
        _synthesising = false;
        // A stale result is not played, but it has freed the worker, so the waiting job below
        // starts either way.
        if (generation == _generation) {
          if (audio.noVoice) {
            if (_p.log) _p.log("experts: no voice for " + language);
          } else if (!audio.samples.empty() && _p.out) {
            // Set before play(), since `finished` is what clears it.
            _playing = true;
            _p.out->play(std::move(audio.samples), audio.rate);
          }
        }
        if (_next) run(*std::exchange(_next, std::nullopt));
      });
}

}  // namespace orlind::app
