#pragma once

// The update-required screen's state, over the app update's state: the failure
// text of a retryable failure, whether the progress bar shows and its value,
// and the button's press. Where the app cannot update itself (this desktop),
// a press asks the server-demand path to start the platform's own update,
// which does nothing here: the button stays disabled and the bar runs until
// the demand ends.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "updates/app_update.h"

namespace orlind::app {

class UpdateRequiredModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // "updateCorrupt", "updateDownloadFailed", or empty without a retryable failure.
  Q_PROPERTY(QString failureKey READ failureKey NOTIFY changed)
  Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
  // Received / size while downloading (0 without a size); -1 runs without a value.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool pressed READ pressed NOTIFY changed)

 public:
  explicit UpdateRequiredModel(QObject* parent = nullptr) : QObject(parent) {}
  void classBegin() override {}
  // In the app: the app's update service and the server demand's start with "button".
  void componentComplete() override;

  // The update service and whether this build can update itself; `startUpdate`
  // is the server-demand path's start (answers whether a path was started).
  void attach(AppUpdateNotifier* notifier, bool supported, std::function<void()> startUpdate);

  QString failureKey() const;
  bool showProgress() const;
  double progress() const;
  bool pressed() const { return _pressed; }
  Q_INVOKABLE void press();

 signals:
  void changed();

 private:
  AppUpdateState state() const { return _notifier ? _notifier->state() : AppUpdateState{}; }
  QPointer<AppUpdateNotifier> _notifier;
  bool _supported = false;
  std::function<void()> _startUpdate;
  bool _pressed = false;
};

}  // namespace orlind::app
