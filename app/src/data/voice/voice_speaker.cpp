/*
 * Picks the read-aloud voice name for a language: a stored preference wins, and without one only
 * the exact code "ru" has a built-in voice, so "en" or "ru-RU" gives none.
 */
#include "data/voice/voice_speaker.h"

#include "shell/shared_preferences.h"

namespace orlind::app {

std::optional<QString> defaultVoiceOf(const QString& language) {
  static const QStringList ru = {"ru-ru-x-rue-local", "ru-ru-x-ruc-local", "ru-ru-x-rud-local",
                                 "ru-ru-x-ruf-local"};
  if (language == QLatin1String("ru")) return ru.first();
  return std::nullopt;
}

std::optional<QString> speakVoiceFor(const SharedPreferences* prefs, const QString& language) {
  if (prefs && !language.isEmpty()) {
    if (auto chosen = prefs->getString(QStringLiteral("speak_voice_") + language)) return chosen;
  }
  return defaultVoiceOf(language);
}

}  // namespace orlind::app
