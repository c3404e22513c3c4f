#pragma once

#include <QGuiApplication>

namespace orlind::app {

// The application object. Anything thrown out of an event handler or a queued
// call lands in the start-up log as "uncaught: <error>\n<stack>"; the app goes on.
// Made before the window, it also tunes the script engine the window makes (see
// kScriptCompileAfterCalls).
class GuardedApplication : public QGuiApplication {
 public:
  // The script engine turns a function into machine code once it has run this many times
  // (the engine's own default is 3). The rows of a list run each binding once a row, so with
  // the default the first rows of every screen pay for compiling most of their bindings, in
  // the frame that shows them; compiled, they are hardly faster than interpreted. At this
  // count only what runs often is compiled. QV4_JIT_CALL_THRESHOLD, when set, still decides.
  static constexpr int kScriptCompileAfterCalls = 40;

  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Writes one "uncaught: " entry for the error in flight or `what`.
void logUncaught(const QString& what);

// The current call stack, one frame a line.
QString currentStackTrace();

// Routes the toolkit's own warnings and errors into the start-up log as
// "qt error: <description>" instead of the console.
void installFrameworkErrorHandler();

}  // namespace orlind::app
