/*
 * Appends timestamped lines to a log file in a per-user folder, kept apart by profile. Each call
 * works out the folder from the environment, creates or checks it, then opens, writes and closes
 * the file, so no state or open descriptor is carried between calls. A failure at any step drops
 * the entry, or what is left of it, silently.
 */
#include "shell/startup_log.h"

#include "shell/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>

namespace orlind::app {
namespace {

QString baseFolder() {
  const QByteArray local = qgetenv("LOCALAPPDATA");
  if (!local.isEmpty()) return QString::fromLocal8Bit(local);
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as it would make the log's place depend on the working
  // directory.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg))) {
    return QString::fromLocal8Bit(xdg);
  }
  return QDir::homePath() + "/.local/share";
}

// Creates every missing folder of `path`; the last one is private to the user.
bool makeFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0) {
    // A link or a folder of someone else is never used for the log.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  }
  // Makes the parents only, with default permissions; the last folder is left to mkdir, which can
  // give it mode 0700.
  QDir().mkpath(QFileInfo(path).absolutePath());
  return ::mkdir(native.constData(), 0700) == 0 || errno == EEXIST;
}

QString productFolder() { return baseFolder() + "/orlind"; }

}  // namespace

QString startupLogFolderFor(const QString& profile) {
  return profile.isEmpty() ? productFolder() : productFolder() + "/profile-" + profile;
}

QString startupLogFolder() { return startupLogFolderFor(appProfile()); }

QString startupLogPath() { return startupLogFolder() + "/startup.log"; }

QString startupLogTimestamp(const QDateTime& local, int microsecondsOfSecond) {
  QString text = local.toString("yyyy-MM-ddTHH:mm:ss");
  text += QString::asprintf(".%03d", microsecondsOfSecond / 1000);
  // 123456 gives ".123456", 123000 gives ".123" and 5000 gives ".005".
  if (microsecondsOfSecond % 1000 != 0) {
    text += QString::asprintf("%03d", microsecondsOfSecond % 1000);
  }
  return text;
}

void startupLog(const QString& text) {
  try {
    const auto now = std::chrono::system_clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
    // Both parts come from one clock reading, so the fraction belongs to the second printed before
    // it.
    const qint64 ms = us.count() / 1000;
    const int microOfSecond = static_cast<int>(us.count() % 1000000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    const QByteArray line =
        (startupLogTimestamp(local, microOfSecond) + ' ' + text + '\n').toUtf8();

    const QString folder = startupLogFolder();
    // With a profile, the product folder is a parent that mkpath would create without the private
    // mode or the owner check, so it goes through makeFolder first.
    if (folder != productFolder() && !makeFolder(productFolder())) return;
    if (!makeFolder(folder)) return;
    const QByteArray path = QFile::encodeName(startupLogPath());
    const int fd =
        ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
      // A write may take only part of the line; the loop goes on from there and retries when a
      // signal interrupts.
      const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      p += n;
      left -= n;
    }
    ::close(fd);
  } catch (...) {
    // The log never reports its own failures.
  }
}

}  // namespace orlind::app
