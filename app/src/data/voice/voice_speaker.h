#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace orlind::app {

// Which kind of voice a text is spoken in, where the synthesiser has both.
enum class VoiceGender { any, male, female };

// A voice asked for by name (among the language's voices; else the usual choice) and gender.
struct SpeakAs {
  std::optional<QString> voice;
  VoiceGender gender = VoiceGender::any;
};

// Text to speech for read-aloud.
class VoiceSpeaker {
 public:
  virtual ~VoiceSpeaker() = default;
  // The names of the voices that speak a language ("en" also lists "en-gb" voices).
  virtual QStringList voices(const QString& language) const = 0;
  // A WAV file of the spoken text, or none. The text is plain text: markup
  // and phoneme codes in it are spoken as they are written.
  virtual std::optional<QString> speak(const QString& text, const QString& language) = 0;
  // As `speak`, in the voice asked for when the synthesiser has it.
  virtual std::optional<QString> speakAs(const QString& text, const QString& language,
                                         const SpeakAs&) {
    return speak(text, language);
  }
  // The voice `speakAs` would speak the language in, or none when the speaker has none
  // or does not tell.
  virtual std::optional<QString> voiceFor(const QString& language, const SpeakAs&) const {
    (void)language;
    return std::nullopt;
  }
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
