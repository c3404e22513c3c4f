/*
 * Catches exceptions that escape event handlers and writes them to the start-up log: notify wraps
 * each event delivery, and logUncaught adds the call stack to the entry. A message handler, once
 * installed, sends the toolkit's warnings and errors to the same log.
 */
#include "shell/guarded_application.h"

#include <execinfo.h>

#include <QByteArray>
#include <QStringList>
#include <exception>

#include "shell/startup_log.h"

namespace orlind::app {
namespace {

void frameworkMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  startupLog("qt error: " + message);
}

}  // namespace

QString currentStackTrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // The names come in one allocated block, so freeing the array releases the strings too.
  char** names = ::backtrace_symbols(frames, n);
  if (!names) return {};
  QStringList lines;
  // Frame 0 is this function itself, so the list starts at 1.
  for (int i = 1; i < n; ++i) lines << QString::fromLocal8Bit(names[i]);
  ::free(names);
  return lines.join('\n');
}

void logUncaught(const QString& what) {
  startupLog("uncaught: " + what + '\n' + currentStackTrace());
}

void installFrameworkErrorHandler() { qInstallMessageHandler(frameworkMessage); }

GuardedApplication::GuardedApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {
  // Read by each script engine as it is made; the window makes its engine after this.
  if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
    qputenv("QV4_JIT_CALL_THRESHOLD", QByteArray::number(kScriptCompileAfterCalls));
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QGuiApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    logUncaught(QString::fromUtf8(e.what()));
  } catch (...) {
    logUncaught("unknown error");
  }
  // An event whose handler threw is reported as not handled.
  return false;
}

}  // namespace orlind::app
