/*
 * Turns a wanted name and a folder into a free path and copies the source file there. save()
 * settles the folder first, checks that it can be made and that the source is a regular file, then
 * asks uniqueSavePath() for a target and copies. The naming functions keep no state; only a
 * successful copy updates the last saved path.
 */
#include "data/media/media_saver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace orlind::app {

QString cleanSaveName(const QString& wanted) {
  QString name = wanted;
  for (QChar& c : name) {
    if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = QLatin1Char('_');
  }
  name = name.trimmed();
  // This check follows the trim, so " .. " is caught as ".." and becomes "file".
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("file");
  return name;
}

QString uniqueSavePath(const QString& folder, const QString& wanted) {
  const QString name = cleanSaveName(wanted);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot at index 0 starts no extension: ".notes" becomes ".notes (1)", while "a.tar.gz" becomes
  // "a.tar (1).gz".
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  QString target = folder + QLatin1Char('/') + name;
  // A dangling link counts as taken too: the copy must not land where it points.
  for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
    target = folder + QLatin1Char('/') + stem + QStringLiteral(" (%1)").arg(n) + ext;
  return target;
}

QString downloadsFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) {
    const QByteArray profile = qgetenv("USERPROFILE");
    const QByteArray home = qgetenv("HOME");
    const QByteArray base = !profile.isEmpty() ? profile : home;
    dir = base.isEmpty() ? QDir::tempPath() : QFile::decodeName(base) + QStringLiteral("/Downloads");
  }
  return QDir().mkpath(dir) ? dir : QString();
}

SaveOutcome PlatformMediaSaver::save(const QString& sourcePath, const QString& wantedName) {
  const QString folder = _folder.isEmpty() ? downloadsFolder() : _folder;
  if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(sourcePath).isFile()) return SaveOutcome::Failed;
  const QString target = uniqueSavePath(folder, wantedName);
  // QFile::copy refuses an existing target, so a file that took the name since the search makes
  // this fail rather than be overwritten.
  if (!QFile::copy(sourcePath, target)) return SaveOutcome::Failed;
  _lastSaved = target;
  return SaveOutcome::Saved;
}

const Provider<MediaSaver> mediaSaverProvider{"mediaSaverProvider",
                                              [](ProviderScope&) { return std::make_unique<PlatformMediaSaver>(); }};

}  // namespace orlind::app
