#include "design/font_assets.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QSet>

namespace orlind::app {

QStringList interFontFiles() {
  const QString dir = QStringLiteral("/usr/share/fonts/opentype/inter/");
  QStringList out;
  for (const char* style : {"Regular", "Italic", "Medium", "SemiBold", "Bold"}) {
    out << dir + QStringLiteral("Inter-") + QLatin1String(style) + QStringLiteral(".otf");
  }
  return out;
}

QStringList flagFallbackFamilies() { return {QStringLiteral("Noto Color Emoji")}; }

namespace {

// Paths already given to the font database in this process, by canonical path.
QSet<QString>& loadedPaths() {
  static QSet<QString> paths;
  return paths;
}

bool loadFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  const QString canonical = info.canonicalFilePath();
  if (loadedPaths().contains(canonical)) return true;
  const int id = QFontDatabase::addApplicationFont(canonical);
  if (id < 0) return false;
  // A file that holds some other family does not stand in for Inter.
  if (!QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(kInterFamily))) {
    QFontDatabase::removeApplicationFont(id);
    return false;
  }
  loadedPaths().insert(canonical);
  return true;
}

}  // namespace

FontAssetsResult loadDesignFonts(const QStringList& interFiles, const QStringList& flagFamilies) {
  FontAssetsResult r;
  for (const QString& f : interFiles) (loadFile(f) ? r.loaded : r.missing) << f;

  const QStringList families = QFontDatabase::families();
  QFont::removeSubstitutions(QLatin1String(kInterFamily));
  if (families.contains(QLatin1String(kInterFamily))) {
    r.interFamily = QLatin1String(kInterFamily);
  } else {
    r.interFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont::insertSubstitution(QLatin1String(kInterFamily), r.interFamily);
  }

  QFont::removeSubstitutions(QLatin1String(kFlagsFamily));
  for (const QString& f : flagFamilies) {
    if (families.contains(f)) {
      r.flagsFamily = f;
      QFont::insertSubstitution(QLatin1String(kFlagsFamily), f);
      break;
    }
  }
  return r;
}

}  // namespace orlind::app
