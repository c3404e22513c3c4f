#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "data/devices/devices_api.h"

namespace orlind::app {

class DeviceServices;

// The catalogue key of the text shown for a failed approval.
QString scanErrorKey(const DeviceApiError& error);

// The phone's side of linking: reads a computer's code (camera or pasted),
// warns where the code may come from someone else, and approves the link.
class ScanLinkController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
  Q_PROPERTY(bool noCamera READ noCamera NOTIFY noCameraChanged)
  Q_PROPERTY(bool manualEntry READ manualEntry NOTIFY manualEntryChanged)
  Q_PROPERTY(bool suspectOpen READ suspectOpen NOTIFY suspectOpenChanged)
  // The name the new computer gets (the catalogue's word for a computer).
  Q_PROPERTY(QString deviceName MEMBER _deviceName)

 public:
  enum class Stage { scanning, approving, done, failed };

  explicit ScanLinkController(QObject* parent = nullptr);
  ScanLinkController(DeviceServices& services, QObject* parent = nullptr);
  ~ScanLinkController() override;

  void classBegin() override {}
  void componentComplete() override;

  QString stage() const;
  Stage stageValue() const { return _stage; }
  QString errorKey() const { return _errorKey; }
  bool noCamera() const { return _noCamera; }
  bool manualEntry() const { return _manualEntry; }
  bool suspectOpen() const { return _suspectOpen; }

  // A code read by the camera.
  Q_INVOKABLE void codeScanned(const QString& text) { handle(text, false); }
  // The paste field's text, sent with its button.
  Q_INVOKABLE void codePasted(const QString& text) { handle(text, true); }
  // The person's answer to the warning.
  Q_INVOKABLE void answerSuspect(bool yes);
  Q_INVOKABLE void cameraFailed();
  Q_INVOKABLE void showManualEntry();
  Q_INVOKABLE void scanAgain();
  // Closes the screen; true when the computer was linked.
  Q_INVOKABLE void finish(bool linked);
  // The back button: off while approving.
  Q_INVOKABLE void back();
  // The screen goes: timers stop, late answers are dropped.
  void close();

 signals:
  void stageChanged();
  void errorKeyChanged();
  void noCameraChanged();
  void manualEntryChanged();
  void suspectOpenChanged();
  // Show the warning; answer with answerSuspect().
  void suspectRequested();
  void finished(bool linked);

 private:
  void attach(DeviceServices& s) { _s = &s; }
  void handle(const QString& text, bool pasted);
  void approve(const QString& code);

  DeviceServices* _s = nullptr;
  Stage _stage = Stage::scanning;
  QString _errorKey;
  bool _noCamera = false;
  bool _manualEntry = false;
  bool _suspectOpen = false;
  QString _suspectCode;
  QString _deviceName = "Computer";
  bool _closed = false;
  SimulationClock::TimerId _closeTimer = 0;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
