#pragma once

#include <QGuiApplication>

namespace orlind::app {

// The application object. Anything thrown out of an event handler or a queued
// call lands in the start-up log as "uncaught: <error>\n<stack>"; the app goes on.
class GuardedApplication : public QGuiApplication {
 public:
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
