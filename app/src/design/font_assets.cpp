#include "design/font_assets.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "design/font_tables.h"
#include "design/keycap_text.h"
#include "design/typography.h"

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

// Paths already given to the font database in this process, by canonical path; the font
// database may be given them on any thread.
QSet<QString>& loadedPaths() {
  static QSet<QString> paths;
  return paths;
}
QMutex& loadedPathsLock() {
  static QMutex lock;
  return lock;
}

// Font files larger than this are not read (Inter's are under 1 MB).
constexpr qint64 kMaxFontFile = 32 * 1024 * 1024;

// The bytes of one Inter file as the font database takes them: read and edited, which needs
// nothing of Qt's font machinery, so that it can run on any thread.
PreparedFontFile prepareFile(const QString& path) {
  PreparedFontFile out{path, {}, {}};
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxFontFile) return out;
  out.canonical = info.canonicalFilePath();
  QFile file(out.canonical);
  if (!file.open(QIODevice::ReadOnly)) return out;
  // A file that holds some other family does not stand in for Inter: its names do not change.
  out.data = withQuickComposition(
      withFamilyRenamed(withoutCodePoints(file.read(kMaxFontFile), outlineEmojiCodePoints()),
                        QLatin1String(kInterFamily), QLatin1String(kTextFamily)));
  return out;
}

bool addFile(const PreparedFontFile& f) {
  if (f.canonical.isEmpty()) return false;
  const QMutexLocker locked(&loadedPathsLock());
  if (loadedPaths().contains(f.canonical)) return true;
  if (f.data.isEmpty()) return false;
  const int id = QFontDatabase::addApplicationFontFromData(f.data);
  if (id < 0) return false;
  if (!QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(kTextFamily))) {
    QFontDatabase::removeApplicationFont(id);
    return false;
  }
  loadedPaths().insert(f.canonical);
  return true;
}

}  // namespace

std::vector<PreparedFontFile> prepareDesignFonts(const QStringList& interFiles) {
  std::vector<PreparedFontFile> out;
  out.reserve(interFiles.size());
  for (const QString& f : interFiles) out.push_back(prepareFile(f));
  return out;
}

FontAssetsResult loadDesignFonts(const QStringList& interFiles, const QStringList& flagFamilies) {
  return loadDesignFonts(prepareDesignFonts(interFiles), flagFamilies);
}

AddedDesignFonts addDesignFonts(const std::vector<PreparedFontFile>& interFiles) {
  AddedDesignFonts r;
  for (const PreparedFontFile& f : interFiles) (addFile(f) ? r.loaded : r.missing) << f.path;
  // The first look at the families reads the system's font configuration and lists its fonts.
  r.families = QFontDatabase::families();
  return r;
}

FontAssetsResult loadDesignFonts(const std::vector<PreparedFontFile>& interFiles,
                                 const QStringList& flagFamilies) {
  return useDesignFonts(addDesignFonts(interFiles), flagFamilies);
}

FontAssetsResult useDesignFonts(const AddedDesignFonts& added, const QStringList& flagFamilies) {
  FontAssetsResult r;
  r.loaded = added.loaded;
  r.missing = added.missing;
  const QStringList& families = added.families;
  QFont::removeSubstitutions(QLatin1String(kInterFamily));
  if (families.contains(QLatin1String(kInterFamily))) {
    r.interFamily = QLatin1String(kInterFamily);
  } else if (families.contains(QLatin1String(kTextFamily))) {  // files read from elsewhere
    r.interFamily = QLatin1String(kTextFamily);
    QFont::insertSubstitution(QLatin1String(kInterFamily), r.interFamily);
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
  r.textFamily = families.contains(QLatin1String(kTextFamily)) ? QLatin1String(kTextFamily)
                                                                : QLatin1String(kInterFamily);
  // A font that names the text face alone (QML's `font.family` keeps one family, and so does
  // a copy made from it) looks for missing characters in the face's substitutes before the
  // system's fallbacks, which draw emoji as black outlines: the emoji font is one of them.
  QFont::removeSubstitutions(QLatin1String(kTextFamily));
  if (!r.flagsFamily.isEmpty()) {
    for (const char* text : {kTextFamily, kInterFamily})
      QFont::insertSubstitution(QLatin1String(text), r.flagsFamily);
  }
  setTextFontFamily(r.textFamily);
  setDrawnKeycaps(keycapCodesOf(r.flagsFamily));
  preferColourEmoji();
  return r;
}

void preferColourEmoji() {
  if (!qGuiApp) return;
  // For a character a font lacks, Qt tries the font's further families before
  // the system's fallbacks, which hold black outline emoji (DejaVu, Noto Sans Symbols2).
  QFont app = QGuiApplication::font();
  if (app.families() == orlindFontFamilies()) return;
  app.setFamilies(orlindFontFamilies());
  QGuiApplication::setFont(app);
}

}  // namespace orlind::app
