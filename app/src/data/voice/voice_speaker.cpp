#include "data/voice/voice_speaker.h"

namespace orlind::app {

std::optional<QString> defaultVoiceOf(const QString& language) {
  static const QStringList ru = {"ru-ru-x-rue-local", "ru-ru-x-ruc-local", "ru-ru-x-rud-local",
                                 "ru-ru-x-ruf-local"};
  if (language == QLatin1String("ru")) return ru.first();
  return std::nullopt;
}

}  // namespace orlind::app
