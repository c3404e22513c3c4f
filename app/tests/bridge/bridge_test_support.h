#pragma once

// Shared by the bridge's test programs: bounded waits on the event loop, the
// fake core's probe functions, and a start-up log in a folder of the test's own.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

#include "shell/startup_log.h"
#include "harness/qt_harness.h"

namespace orlind::app::bridge::testing {

inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  return orlind::testing::QmlHarness::waitFor(done, bound);
}

// A probe function of the fake core in `dir` (the library the binding opened).
inline int fakeCount(const char* dir, const char* name) {
  QLibrary lib(QDir(QString::fromUtf8(dir)).filePath(QStringLiteral("liborlind_ffi.so")));
  auto fn = reinterpret_cast<int (*)()>(lib.resolve(name));
  return fn != nullptr ? fn() : -1;
}

// Points the start-up log at a temporary folder while it lives.
class TempStartupLog {
 public:
  TempStartupLog() { qputenv("LOCALAPPDATA", QFile::encodeName(_dir.path())); }
  ~TempStartupLog() { qunsetenv("LOCALAPPDATA"); }
  QString text() const {
    QFile f(startupLogPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

 private:
  QTemporaryDir _dir;
};

}  // namespace orlind::app::bridge::testing
