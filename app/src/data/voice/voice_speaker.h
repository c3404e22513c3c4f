#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orlind::app {

// Text to speech for read-aloud. This desktop has no voices.
class VoiceSpeaker {
 public:
  virtual ~VoiceSpeaker() = default;
  virtual QStringList voices(const QString& language) const = 0;
  // A file of the spoken text, or none.
  virtual std::optional<QString> speak(const QString& text, const QString& language) = 0;
};

class NoVoiceSpeaker : public VoiceSpeaker {
 public:
  QStringList voices(const QString&) const override { return {}; }
  std::optional<QString> speak(const QString&, const QString&) override { return std::nullopt; }
};

// The built-in voice of a language, or none.
std::optional<QString> defaultVoiceOf(const QString& language);

class SharedPreferences;
// The read-aloud voice chosen for a language ("speak_voice_" and the code),
// else its built-in one.
std::optional<QString> speakVoiceFor(const SharedPreferences* prefs, const QString& language);

}  // namespace orlind::app
