#pragma once

#include <QString>
#include <optional>

namespace orlind::app {

enum class SpeechModelState { Installed, Missing, Unavailable };

// Speech to text of a recorded note. This desktop has no recogniser.
class VoiceTranscriber {
 public:
  virtual ~VoiceTranscriber() = default;
  virtual bool canTranscribe() const = 0;
  virtual std::optional<QString> transcribe(const QString& audioPath) = 0;
  virtual bool downloadModel() = 0;
  virtual SpeechModelState modelState() const = 0;
};

class NoVoiceTranscriber : public VoiceTranscriber {
 public:
  bool canTranscribe() const override { return false; }
  std::optional<QString> transcribe(const QString&) override { return std::nullopt; }
  bool downloadModel() override { return false; }
  SpeechModelState modelState() const override { return SpeechModelState::Unavailable; }
};

// The recogniser's locale of a language code ("ru" → "ru-RU"); others unchanged.
QString speechLocaleOf(const QString& code);

}  // namespace orlind::app
