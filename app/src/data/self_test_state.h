#pragma once

// The core's encryption self-test as the settings show it: checking, working (with the core's
// version text) or failed (with the error's text). It runs when first shown, and again when
// the person asks after a failure.

#include <QObject>
#include <QString>
#include <expected>
#include <functional>

#include "shell/property_watch.h"
#include "shell/state/provider.h"

namespace orlind::app {

class SelfTestState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString coreVersion READ coreVersion NOTIFY coreVersionChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
 public:
  // Runs the check and answers once: the core's version text, or the failure's text.
  using Run = std::function<void(QObject* context,
                                 std::function<void(std::expected<QString, QString>)> done)>;
  explicit SelfTestState(Run run, QString appVersion, QObject* parent = nullptr);

  // "checking", "ok" or "failed".
  QString state() const { return _state; }
  QString coreVersion() const { return _coreVersion; }
  QString error() const { return _error; }
  // The app's version as the person sees it.
  QString appVersion() const { return _appVersion; }
  // Starts the check unless it ran or runs already.
  Q_INVOKABLE void start();
  // Runs a failed check once more; a check that works or runs is left as it is.
  Q_INVOKABLE void retry();

 signals:
  void stateChanged();
  void coreVersionChanged();
  void errorChanged();

 private:
  Run _run;
  QString _appVersion;
  QString _state = QStringLiteral("checking");
  QString _coreVersion;
  QString _error;
  bool _started = false;
  PropertyWatch _watch{this};
};

extern const Provider<SelfTestState> selfTestProvider;

}  // namespace orlind::app
