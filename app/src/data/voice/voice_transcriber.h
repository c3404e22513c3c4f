#pragma once

#include <QString>
#include <atomic>
#include <optional>

namespace orlind::app {

enum class SpeechModelState { Installed, Missing, Unavailable };

// What a transcription gave.
struct Transcript {
  enum class Kind {
    Done,         // `text` holds the words heard (empty when none were)
    Unsupported,  // no speech model for the language
    Failed,       // the audio could not be read or the recogniser did not start
    Cancelled,
  };
  Kind kind = Kind::Failed;
  QString text;
  // The note was longer than the recogniser listens to; `text` covers its start.
  bool cut = false;
};

// Speech to text of a recorded note.
class VoiceTranscriber {
 public:
  virtual ~VoiceTranscriber() = default;
  virtual bool canTranscribe() const = 0;
  // Whether a model for the language ("en", "en-US") is installed.
  virtual bool supports(const QString& language) const = 0;
  // Blocking and slow: run it off the interface thread. `cancel`, when given,
  // is polled between pieces of audio.
  virtual Transcript transcribe(const QString& audioPath, const QString& language,
                                const std::atomic<bool>* cancel = nullptr) = 0;
  virtual bool downloadModel() = 0;
  virtual SpeechModelState modelState() const = 0;
};

class NoVoiceTranscriber : public VoiceTranscriber {
 public:
  bool canTranscribe() const override { return false; }
  bool supports(const QString&) const override { return false; }
  Transcript transcribe(const QString&, const QString&, const std::atomic<bool>*) override {
    return {Transcript::Kind::Unsupported, {}, false};
  }
  bool downloadModel() override { return false; }
  SpeechModelState modelState() const override { return SpeechModelState::Unavailable; }
};

// The recogniser's locale of a language code ("ru" → "ru-RU"); others unchanged.
QString speechLocaleOf(const QString& code);

}  // namespace orlind::app
