#pragma once

// The experts' voice on this device: an answer is synthesised off the interface thread by
// the app's speech synthesiser and played on the default audio output. One answer is heard
// at a time: a new answer stops the one being spoken (its synthesis, when still running,
// is dropped on arrival), and `stop` silences whatever is under way. The text alone is
// spoken, in the answer's language, in a female voice for a female expert; a language
// without a voice on this device is not spoken at all (the card still shows the answer).
//
// The speaker is used only on the worker thread; the voice lookup and the output only on
// the thread that made the voice.

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/meetings/speech_segments.h"
#include "features/meetings/meeting_assistants.h"

class QAudioSink;
class QBuffer;

namespace orlind::app {

class VoiceSpeaker;
namespace secretary {
class SerialWorker;
}

// Samples at `rate` in an output's format: linear interpolation to its rate, the one channel
// copied into each of its channels.
QByteArray pcmForOutput(const std::vector<std::int16_t>& samples, int rate,
                        const QAudioFormat& format);

// Plays 16-bit mono PCM; a second `play` replaces the first. `finished` follows the end
// of the audio, never a `stop`.
class ExpertAudioOut : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void play(std::vector<std::int16_t> samples, int rate) = 0;
  virtual void stop() = 0;
 signals:
  void finished();
};

// The default audio output; nothing plays where there is none.
class SpeakerAudioOut final : public ExpertAudioOut {
  Q_OBJECT
 public:
  explicit SpeakerAudioOut(QObject* parent = nullptr);
  ~SpeakerAudioOut() override;
  void play(std::vector<std::int16_t> samples, int rate) override;
  void stop() override;

 private:
  std::unique_ptr<QAudioSink> _sink;
  std::unique_ptr<QBuffer> _buffer;
  quint64 _sound = 0;  // bumped by every play and stop: a late end of an older sound is dropped
};

// The microphone for the transcript of own speech, deaf while an expert's answer is heard
// from this device: the loudspeaker's sound reaches the microphone, and the expert's words
// would be written down as this person's. The samples of that time arrive as silence, so
// that the transcript's times go on.
std::shared_ptr<MicrophoneTap> withoutExpertVoice(std::shared_ptr<MicrophoneTap> microphone,
                                                  std::function<bool()> expertHeard);

class DeviceExpertVoice final : public ExpertVoice {
 public:
  struct Parts {
    std::shared_ptr<VoiceSpeaker> speaker;
    // The synthesis voice chosen for a language, or none for the synthesiser's own choice.
    std::function<std::optional<QString>(const QString& language)> voiceOf;
    std::shared_ptr<ExpertAudioOut> out;
    // The start-up log.
    std::function<void(const QString&)> log;
  };
  explicit DeviceExpertVoice(Parts parts);
  ~DeviceExpertVoice() override;

  void speak(const ExpertAnswer& answer, const QString& language, const QString& gender) override;
  void stop() override;
  bool speaking() const override { return _playing; }
  // An answer is being synthesised or played.
  bool busy() const { return _synthesising || _playing; }

 private:
  struct Job {
    QString text, language;
    std::optional<QString> voice;
    bool female = false;
  };
  struct Audio {
    std::vector<std::int16_t> samples;
    int rate = 0;
    bool noVoice = false;
  };
  void run(Job job);

  Parts _p;
  quint64 _generation = 0;
  bool _synthesising = false, _playing = false;
  std::optional<Job> _next;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<secretary::SerialWorker> _worker;  // last: joined before the rest goes
};

}  // namespace orlind::app
