#pragma once

// The delete-account page and the age gate around every screen.
//
// Deleting asks once (the dialog shows the account's number), then deletes
// the account on the service, forgets the backup keys and signs out; busy
// stays set after a success, since signing out leaves this page anyway. A
// failure leaves the account signed in and says why.
//
// The age gate host reads the gate and asks for a new check each time the
// application becomes active again.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "shell/property_watch.h"
#include "data/safety/safety_providers.h"

namespace orlind::app {

class SafetyScreenServices;
class AgeGateNotifier;

class DeleteAccountController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // The confirmation's text with the account's number (empty without one).
  Q_PROPERTY(QString confirmBody READ confirmBody NOTIFY confirmBodyChanged)
 public:
  explicit DeleteAccountController(QObject* parent = nullptr);
  bool busy() const { return _busy; }
  QString confirmBody() const;

  // The button: asks through `confirmNeeded` unless busy.
  Q_INVOKABLE void requestDelete();
  // The dialog's answer: true, false, or undefined for a dismissed dialog.
  Q_INVOKABLE void answer(const QVariant& yes);

 signals:
  void busyChanged();
  void confirmBodyChanged();
  void confirmNeeded();

 private:
  SafetyScreenServices* services();
  QPointer<SafetyScreenServices> _s;
  bool _asking = false;
  bool _busy = false;
  PropertyWatch _watch{this};
};

class AgeGateHostController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // "open", "verify" or "minor".
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
 public:
  explicit AgeGateHostController(QObject* parent = nullptr);
  QString state() const;
  Q_INVOKABLE void recheck();
  // The store listing "Open Google Play" opens.
  Q_INVOKABLE void openStore();

 signals:
  void stateChanged();

 private:
  AgeGateNotifier* gate();
  QPointer<AgeGateNotifier> _gate;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
