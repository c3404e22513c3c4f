#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "data/devices/link_api.h"

namespace orlind::app {

class DeviceServices;

// The time left on a link code as "m:ss", rounded up to whole seconds and
// held within 0:00..99:59.
QString linkCountdownText(qint64 msLeft);

// The computer's link screen: one live session at a time, renewed when its
// code expires, signing the account in when the phone approves.
class LinkPageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString panel READ panel NOTIFY panelChanged)
  Q_PROPERTY(QString qrText READ qrText NOTIFY qrTextChanged)
  Q_PROPERTY(QString countdown READ countdown NOTIFY countdownChanged)
  Q_PROPERTY(bool done READ done NOTIFY doneChanged)

 public:
  explicit LinkPageController(QObject* parent = nullptr);
  LinkPageController(DeviceServices& services, QObject* parent = nullptr);
  ~LinkPageController() override;

  void classBegin() override {}
  void componentComplete() override;

  // "failed", "done", "starting" or "session", in that order of precedence.
  QString panel() const;
  QString qrText() const;
  QString countdown() const;
  bool done() const { return _done; }
  bool starting() const { return _starting; }
  LinkSession* session() const { return _session.get(); }

  Q_INVOKABLE void start();
  // Back and cancel: gives the session up and goes to the registration start.
  Q_INVOKABLE void cancel();
  // Puts the code on the clipboard; the text copied.
  Q_INVOKABLE QString copyCode();
  // The screen goes: the timer stops, an unapproved session is cancelled.
  void close();

 signals:
  void panelChanged();
  void qrTextChanged();
  void countdownChanged();
  void doneChanged();

 private:
  void attach(DeviceServices& s);
  void tick();
  void scheduleTick();
  void waitFor(std::shared_ptr<LinkSession> s);

  DeviceServices* _s = nullptr;
  std::shared_ptr<LinkSession> _session;
  SimulationClock::TimerId _timer = 0;
  bool _failed = false;
  bool _done = false;
  bool _starting = false;
  bool _closed = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
