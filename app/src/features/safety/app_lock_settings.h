#pragma once

// The app lock's settings page: the lock switch, the passcode change and the
// auto-lock delay. Turning the lock on asks for a new passcode twice; turning it
// off and changing the passcode first ask for the current one, under the lock
// screen's count of wrong tries and its waits. The page shows one keypad stage at
// a time; leaving a stage changes nothing.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/property_watch.h"

namespace orlind::app {

class AppLockController;

class AppLockSettingsFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* lock READ lockObject WRITE setLock NOTIFY lockChanged)
  // "" (the settings list), "first" and "repeat" (a new passcode), "confirm" (the current one).
  Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
  // The repeat and confirm stages' fixed length; 0 in the first stage (4 to 6 digits with OK).
  Q_PROPERTY(int length READ length NOTIFY lengthChanged)
  // The first and the repeated passcode differed.
  Q_PROPERTY(bool mismatch READ mismatch NOTIFY mismatchChanged)
  // The last current passcode was wrong; the seconds of the wait it started (0: none).
  Q_PROPERTY(bool wrong READ wrong NOTIFY wrongChanged)
  Q_PROPERTY(int waitSeconds READ waitSeconds NOTIFY waitSecondsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // "immediately", "minute", "fiveMinutes" or "hour".
  Q_PROPERTY(QString autoLock READ autoLock NOTIFY autoLockChanged)

 public:
  explicit AppLockSettingsFlow(QObject* parent = nullptr);

  QObject* lockObject() const;
  void setLock(QObject* lock);
  QString stage() const { return _stage; }
  int length() const;
  bool mismatch() const { return _mismatch; }
  bool wrong() const { return _wrong; }
  int waitSeconds() const { return _waitSeconds; }
  bool busy() const { return _busy; }
  QString autoLock() const;

  // The switch was moved: on asks for a new passcode, off for the current one.
  Q_INVOKABLE void switchLock(bool on);
  Q_INVOKABLE void changePasscode();
  // The digits of the keypad shown.
  Q_INVOKABLE void submit(const QString& digits);
  // The keypad was left: back to the list, nothing changed.
  Q_INVOKABLE void leave();
  Q_INVOKABLE void setAutoLock(const QString& name);

 signals:
  void lockChanged();
  void stageChanged();
  void lengthChanged();
  void mismatchChanged();
  void wrongChanged();
  void waitSecondsChanged();
  void busyChanged();
  void autoLockChanged();
  // A change the controller refused (the keychain failed): its error text.
  void failed(const QString& error);

 private:
  enum class Purpose { none, enable, disable, change };
  void show(const QString& stage);
  void chosen(const QString& passcode);
  void confirmed();
  void finish(const QString& error);

  QPointer<AppLockController> _lock;
  Purpose _purpose = Purpose::none;
  QString _stage;
  QString _first;
  bool _mismatch = false;
  bool _wrong = false;
  int _waitSeconds = 0;
  bool _busy = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
