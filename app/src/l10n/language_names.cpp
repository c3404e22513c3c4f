#include "l10n/language_names.h"

#include <QHash>

namespace orlind::app {

const QStringList& languagePickerCodes() {
  static const QStringList codes = {"en", "zh", "hi", "es", "ar", "fr", "pt",
                                    "ru", "de", "tr", "uk", "pl", "sv", "cs"};
  return codes;
}

QString languageNativeName(const QString& code) {
  static const QHash<QString, QString> names = {
      {"ar", QStringLiteral("العربية")},    {"cs", QStringLiteral("Čeština")},
      {"de", QStringLiteral("Deutsch")},    {"en", QStringLiteral("English")},
      {"es", QStringLiteral("Español")},    {"fr", QStringLiteral("Français")},
      {"hi", QStringLiteral("हिन्दी")},      {"pl", QStringLiteral("Polski")},
      {"pt", QStringLiteral("Português")},  {"ru", QStringLiteral("Русский")},
      {"sv", QStringLiteral("Svenska")},    {"tr", QStringLiteral("Türkçe")},
      {"uk", QStringLiteral("Українська")}, {"zh", QStringLiteral("中文")},
  };
  return names.value(code);
}

}  // namespace orlind::app
