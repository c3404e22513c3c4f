/*
 * Copies attachments into a folder under names that are cleaned and not yet taken. A single save
 * goes through choosing and making the folder, checking the source, finding the name and copying;
 * saveItems repeats this for a list, and saveRunSnackKey turns the result into a text key. The
 * save shown here returns only Saved or Failed, so Denied and Cancelled are for overrides.
 */
#include "features/message_views/media_saver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace orlind::app {

QString cleanSaveName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    const bool reserved = QStringLiteral("\\/:*?\"<>|").contains(c);
    // For example "a/b:c.jpg" becomes "a_b_c.jpg".
    out += reserved || c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar('_') : c;
  }
  // Trimming comes before the checks, so a name of spaces, or " .. ", also ends as "file".
  out = out.trimmed();
  if (out.isEmpty() || out == "." || out == "..") return QStringLiteral("file");
  return out;
}

QString uniqueSavePath(const QString& folder, const QString& name) {
  const QDir dir(folder);
  if (!QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
  const qsizetype dot = name.lastIndexOf('.');
  // A dot in first place does not start an extension: ".profile" becomes ".profile (1)", while
  // "a.tar.gz" becomes "a.tar (1).gz".
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  for (int n = 1;; ++n) {
    const QString candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext));
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

QString defaultDownloadsFolder() {
  const QString platform = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!platform.isEmpty()) return platform;
  for (const char* var : {"USERPROFILE", "HOME"}) {
    const QString base = qEnvironmentVariable(var);
    // The folder need not exist yet; save makes it.
    if (!base.isEmpty()) return QDir(base).filePath("Downloads");
  }
  return QDir::tempPath();
}

SaveOutcome MediaSaver::save(const QString& path, const QString& name) {
  const QString folder = _folder.isEmpty() ? defaultDownloadsFolder() : _folder;
  if (!QDir().mkpath(folder)) return SaveOutcome::Failed;
  const QFileInfo source(path);
  if (!source.isFile()) return SaveOutcome::Failed;
  const QString target = uniqueSavePath(folder, cleanSaveName(name));
  // QFile::copy does not overwrite, so a file that took the name since the check makes the save
  // fail and stays as it was.
  if (!QFile::copy(path, target)) return SaveOutcome::Failed;
  _lastSavedPath = target;
  return SaveOutcome::Saved;
}

SaveRun saveItems(MediaSaver& saver, const std::vector<SaveItem>& items) {
  SaveRun run;
  for (const SaveItem& item : items) {
    run.last = saver.save(item.path, item.name);
    if (run.last == SaveOutcome::Saved) {
      ++run.saved;
      run.lastSavedPath = saver.lastSavedPath();
    }
    if (run.last == SaveOutcome::Denied || run.last == SaveOutcome::Cancelled) break;
  }
  return run;
}

QString saveRunSnackKey(const SaveRun& run) {
  // One saved item is enough: after one success and then a denial the key is still
  // "savedToDownloads".
  if (run.saved > 0) return QStringLiteral("savedToDownloads");
  switch (run.last) {
    case SaveOutcome::Cancelled: return {};
    case SaveOutcome::Denied: return QStringLiteral("saveToGalleryDenied");
    default: return QStringLiteral("saveToGalleryFailed");
  }
}

}  // namespace orlind::app
