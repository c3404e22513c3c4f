#pragma once

#include <QStringList>
#include <memory>

#include "data/voice/voice_speaker.h"

namespace orlind::app {

class SharedPreferences;

// The speaker over the system's speech synthesiser. Each spoken text becomes
// a new WAV file (0600) in `folder`; the file of the text before is removed
// then, and the last one when the speaker goes.
class EspeakVoiceSpeaker : public VoiceSpeaker {
 public:
  // Texts longer than this are cut at a word before they are spoken.
  static constexpr int kMaxChars = 4000;
  // Audio beyond this is not rendered.
  static constexpr int kMaxSeconds = 300;

  EspeakVoiceSpeaker(QString folder, std::shared_ptr<SharedPreferences> prefs);
  ~EspeakVoiceSpeaker() override;

  // Whether the synthesiser and its voice data are here at all.
  static bool available();

  QStringList voices(const QString& language) const override;
  std::optional<QString> speak(const QString& text, const QString& language) override;
  // The asked voice when the language has it, else the chosen or first one; a female voice
  // is the voice's female variant.
  std::optional<QString> speakAs(const QString& text, const QString& language,
                                 const SpeakAs& as) override;
  std::optional<QString> voiceFor(const QString& language, const SpeakAs& as) const override;

 private:
  QString _folder;
  std::shared_ptr<SharedPreferences> _prefs;
  QString _last;
};

}  // namespace orlind::app
