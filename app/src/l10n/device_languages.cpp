#include "l10n/device_languages.h"

#include <QLocale>

namespace orlind::app {

QStringList devicePreferredLanguages() {
  QStringList tags = QLocale::system().uiLanguages();
  // The POSIX "C" locale is the system's plain English, not a language of its own.
  for (QString& t : tags) {
    if (t == "C" || t == "POSIX" || t.startsWith("C.")) t = "en";
  }
  return tags;
}

}  // namespace orlind::app
