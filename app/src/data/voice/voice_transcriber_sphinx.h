#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "data/voice/voice_transcriber.h"

namespace orlind::app {

// Why decoding a note's audio stopped short.
enum class SpeechAudioError { None, Unreadable, Cancelled };

// A note's audio (any container the media framework reads: Ogg/Opus, WAV, ...)
// as 16 kHz mono 16-bit samples, at most `maxSamples` of them (`cut` says when
// there was more). Blocking.
struct SpeechAudio {
  std::vector<short> samples;
  bool cut = false;
  SpeechAudioError error = SpeechAudioError::None;
};
SpeechAudio decodeSpeechAudio(const QString& path, size_t maxSamples, const std::atomic<bool>* cancel);

// The recogniser over the system's speech models: one folder per language
// under `modelRoot` ("en-us" holding the acoustic model "en-us/", the
// language model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict").
class SphinxVoiceTranscriber : public VoiceTranscriber {
 public:
  static constexpr int kRate = 16000;
  // The recogniser listens to at most this much of a note.
  static constexpr int kMaxSeconds = 600;
  // An utterance is closed at a pause, and at the latest after this much audio.
  static constexpr int kMaxUtteranceSeconds = 30;

  explicit SphinxVoiceTranscriber(QString modelRoot = defaultModelRoot());
  static QString defaultModelRoot();

  bool canTranscribe() const override;
  bool supports(const QString& language) const override;
  Transcript transcribe(const QString& audioPath, const QString& language,
                        const std::atomic<bool>* cancel = nullptr) override;
  bool downloadModel() override { return false; }
  SpeechModelState modelState() const override;

  struct Model {
    QString acoustic, languageModel, dictionary;
  };
  // The installed model of a language, or an empty one.
  Model modelOf(const QString& language) const;

 private:
  QString _root;
};

}  // namespace orlind::app
