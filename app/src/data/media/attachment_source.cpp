/*
 * Turns clipboard contents and dropped files into PickedMedia, writing a picture to disk first
 * when the clipboard holds only its pixels or when a drop is a ".dib". The first paste that has
 * picture bytes to write and the first drop each start one background sweep of old temporary
 * files. The sweep knows pasted pictures by the name mediaFromClipboard gives them, so the two
 * must change together.
 */
#include "data/media/attachment_source.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <atomic>

#include "data/media/win_clipboard.h"

namespace orlind::app {

namespace {

std::atomic<bool> cleanedForPaste{false};
std::atomic<bool> cleanedForDrop{false};

void cleanOnce(std::atomic<bool>& flag) {
  // exchange returns the previous value, so of several callers on one flag only the first goes on.
  // Paste and drop have separate flags, which allows two sweeps per process at most.
  if (flag.exchange(true)) return;
  const QString dir = privateTempFolder();
  const QString system = QDir::tempPath();
  QThreadPool::globalInstance()->start(
      [dir, system] { cleanPastedTemp(dir, 7 * 24 * 3600, system); });
}

}  // namespace

QString privateTempFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  const QString dir = base + QStringLiteral("/tmp");
  // mkpath also succeeds for a folder that already exists, so the owner-only mode is set again on
  // each call.
  if (QDir().mkpath(dir))
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir;
}

std::vector<PickedMedia> mediaFromClipboard(const QMimeData& data, const QString& tempDir) {
  std::vector<PickedMedia> out;
  if (data.hasUrls() && !data.urls().isEmpty()) {
    // A listed file that is gone is skipped; the picture is not a fallback.
    for (const QUrl& url : data.urls()) {
      if (!url.isLocalFile()) continue;
      const QString path = url.toLocalFile();
      if (QFileInfo(path).isFile()) out.push_back(PickedMedia::fromPath(path));
    }
    return out;
  }
  QByteArray png = data.data(QStringLiteral("image/png"));
  // PNG bytes on the clipboard are kept unchanged; only without them is the decoded picture
  // encoded. A failed save can leave partial bytes in `png`, hence the clear.
  if (png.isEmpty() && data.hasImage()) {
    const QImage img = qvariant_cast<QImage>(data.imageData());
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (img.isNull() || !img.save(&buf, "PNG")) png.clear();
  }
  if (png.isEmpty()) return out;
  cleanOnce(cleanedForPaste);
  const QString path =
      tempDir + QStringLiteral("/pasted-%1.png").arg(QDateTime::currentMSecsSinceEpoch());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(png) != png.size()) {
    f.remove();
    return out;
  }
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  out.push_back(PickedMedia::fromPath(path));
  return out;
}

PickedMedia droppedMedia(const QString& path, const QString& name) {
  cleanOnce(cleanedForDrop);
  // "SHOT.DIB" matches too, and its last four characters are swapped to give "SHOT.png". When
  // reading or converting fails, or the target is a link, the original path is returned under the
  // given name.
  if (path.toLower().endsWith(QLatin1String(".dib"))) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
      if (const auto png = dibToPng(f.readAll())) {
        const QString target = path.left(path.size() - 4) + QStringLiteral(".png");
        QFile o(target);
        if (!QFileInfo(target).isSymLink() && o.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            o.write(*png) == png->size())
          return PickedMedia::fromPath(target);
      }
    }
  }
  return PickedMedia::fromPath(path, name);
}

void cleanPastedTemp(const QString& tempDir, qint64 maxAgeS, const QString& systemTemp,
                     const QDateTime& now) {
  // With `now` at noon on day 10 and 604,800 seconds, the cutoff is noon on day 3. A file from
  // exactly then stays, and so does one without a valid time.
  const QDateTime cutoff = now.addSecs(-maxAgeS);
  const auto old = [&cutoff](const QFileInfo& f) {
    const QDateTime m = f.lastModified();
    return m.isValid() && m < cutoff;
  };
  QDir dir(tempDir);
  for (const QFileInfo& f :
       dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks)) {
    const QString n = f.fileName();
    if (n.startsWith(QLatin1String("pasted-")) && n.endsWith(QLatin1String(".png")) && f.isFile() &&
        old(f))
      QFile::remove(f.filePath());
  }
  if (systemTemp.isEmpty()) return;
  const QFileInfo drops(systemTemp + QStringLiteral("/orlind-drop"));
  // A link by this name is left alone, since following it would delete folders elsewhere.
  if (!drops.isDir() || drops.isSymLink()) return;
  for (const QFileInfo& d :
       QDir(drops.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    // removeRecursively does not follow links inside the folder.
    if (!d.isSymLink() && old(d)) QDir(d.filePath()).removeRecursively();
  }
}

}  // namespace orlind::app
