#pragma once

// A home folder of its own for a test, with its configuration under it, while this lives: the
// person's standard folders (pictures, music) are looked up there. The old ones come back after.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace orlind::testing {

class TemporaryHome {
 public:
  TemporaryHome() : _oldHome(qgetenv("HOME")), _oldConfig(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QFile::encodeName(_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(_dir.filePath(".config")));
  }
  ~TemporaryHome() {
    qputenv("HOME", _oldHome);
    if (_oldConfig.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", _oldConfig);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;
  QString path() const { return _dir.path(); }
  QString canonical() const { return QFileInfo(_dir.path()).canonicalFilePath(); }

 private:
  QTemporaryDir _dir;
  QByteArray _oldHome;
  QByteArray _oldConfig;
};

}  // namespace orlind::testing
