/*
 * Maps bare lowercase language codes to full locales by exact lookup: "en" gives "en-US", while
 * "en-GB" or "EN" comes back unchanged.
 */
#include "data/voice/voice_transcriber.h"

#include <QHash>

namespace orlind::app {

QString speechLocaleOf(const QString& code) {
  static const QHash<QString, QString> table = {
      {"ru", "ru-RU"}, {"uk", "uk-UA"}, {"en", "en-US"}, {"zh", "zh-CN"}, {"hi", "hi-IN"},
      {"es", "es-ES"}, {"ar", "ar-SA"}, {"fr", "fr-FR"}, {"pt", "pt-BR"}, {"de", "de-DE"},
      {"tr", "tr-TR"}, {"pl", "pl-PL"}, {"sv", "sv-SE"}, {"cs", "cs-CZ"}};
  return table.value(code, code);
}

}  // namespace orlind::app
